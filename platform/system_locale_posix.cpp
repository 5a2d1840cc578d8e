// The locale on POSIX.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

#include "platform/system_locale.h"

namespace tesselon {

void useSystemLocale() {
  std::setlocale(LC_ALL, "");
  // The program's text is UTF-8 throughout: a system text in another encoding would not fit it.
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, utf8) != nullptr) return;
  }
}

}  // namespace tesselon
