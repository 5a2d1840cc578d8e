// The program's arguments on Windows: the wide command line, in UTF-8.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <new>

#include "platform/program_arguments.h"

namespace tesselon {

namespace {

std::string utf8Of(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> argumentsOfCommandLine(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(commandLine, &count);
  if (wide == nullptr) throw std::bad_alloc();
  std::vector<std::string> arguments;
  try {
    for (int i = 1; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
  } catch (...) {
    ::LocalFree(wide);
    throw;
  }
  ::LocalFree(wide);
  return arguments;
}

std::vector<std::string> programArguments(int, char**) {
  return argumentsOfCommandLine(::GetCommandLineW());
}

}  // namespace tesselon
