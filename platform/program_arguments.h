// The arguments that the program was started with, as UTF-8 text on every system.
#pragma once

#include <string>
#include <vector>

namespace tesselon {

// The arguments after the program's own name, `argc` and `argv` being what main() got. On POSIX
// they are argv's bytes as they came (UTF-8 in the locales the program supports). On Windows
// argv is in the ANSI code page, which cannot hold every name: the arguments are read from the
// wide command line (GetCommandLineW, split by CommandLineToArgvW's rules) and given in UTF-8.
std::vector<std::string> programArguments(int argc, char** argv);

#ifdef _WIN32
// The arguments after the program's name of the wide command line `commandLine`, split as
// CommandLineToArgvW splits it (spaces between arguments, double quotes around spaces,
// backslashes before a quote), in UTF-8. Throws std::bad_alloc when the system has no room.
std::vector<std::string> argumentsOfCommandLine(const wchar_t* commandLine);
#endif

}  // namespace tesselon
