// The locale on Windows.
#include <windows.h>

#include <clocale>
#include <cstdlib>

#include "platform/system_locale.h"

namespace tesselon {

namespace {

UINT previousOutputCodePage = 0;

void restoreOutputCodePage() { ::SetConsoleOutputCP(previousOutputCodePage); }

}  // namespace

void useSystemLocale() {
  std::setlocale(LC_ALL, "");
  // The standard streams write wide characters to a console themselves; what the C library
  // writes (printf, fputs) is UTF-8 too, which the console shows as such in code page 65001.
  // The console is shared with the shell that started the program: its code page is put back.
  const UINT previous = ::GetConsoleOutputCP();
  if (previous == 0 || previous == CP_UTF8) return;  // no console, or UTF-8 already
  if (::SetConsoleOutputCP(CP_UTF8)) {
    previousOutputCodePage = previous;
    std::atexit(restoreOutputCodePage);
  }
}

}  // namespace tesselon
