// The arguments that the program was started with, as UTF-8 text on every system.
#pragma once

#include <string>
#include <vector>

namespace tesselon {

// The arguments after the program's own name. On POSIX they are argv's bytes as they came (UTF-8
// in the locales the program supports); a system whose command line is wide text gives it in
// UTF-8, `argc` and `argv` being what main() got.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace tesselon
