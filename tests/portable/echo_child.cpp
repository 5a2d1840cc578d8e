// A child program for the runner's own tests (child_run_test.cpp): it shows what it was given.
//   args ARG...     each argument as "LENGTH:BYTES" on a line of standard output (UTF-8)
//   stdin           copies standard input to standard output, byte for byte
//   env NAME        the variable's value on standard output, or "(unset)"
//   exit N          ends with status N
//   folder          the current folder (UTF-8) on standard output
//   flood N         N bytes to standard output and N to standard error, interleaved
//   pid             its own process id on standard output (for deadProcessId())
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The arguments as the wide command line holds them: what a program that reads its arguments
// as Unicode (as tesselon-cli.exe does) sees.
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(utf8(wide[i]));
  LocalFree(wide);
  return list;
}

std::string variable(const std::string& name) {
  std::wstring wideName(name.begin(), name.end());
  const wchar_t* value = _wgetenv(wideName.c_str());
  return value ? utf8(value) : "(unset)";
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "(unset)";
}
#endif

void put(const std::string& bytes, FILE* to) { std::fwrite(bytes.data(), 1, bytes.size(), to); }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> given = arguments(argc, argv);
  if (given.size() < 2) return 64;
  const std::string& mode = given[1];
  if (mode == "args") {
    for (std::size_t i = 2; i < given.size(); ++i) {
      put(std::to_string(given[i].size()) + ":" + given[i] + "\n", stdout);
    }
  } else if (mode == "stdin") {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
      std::fwrite(buffer, 1, n, stdout);
    }
  } else if (mode == "env" && given.size() == 3) {
    put(variable(given[2]), stdout);
  } else if (mode == "exit" && given.size() == 3) {
    return std::atoi(given[2].c_str());
  } else if (mode == "pid") {
#ifdef _WIN32
    put(std::to_string(GetCurrentProcessId()), stdout);
#else
    put(std::to_string(getpid()), stdout);
#endif
  } else if (mode == "folder") {
    const std::u8string folder = std::filesystem::current_path().u8string();
    put(std::string(folder.begin(), folder.end()), stdout);
  } else if (mode == "flood" && given.size() == 3) {
    const long total = std::atol(given[2].c_str());
    const std::string chunk(4096, 'x');
    for (long done = 0; done < total; done += long(chunk.size())) {
      const std::string part = chunk.substr(0, std::size_t(std::min<long>(total - done, 4096)));
      put(part, stdout);
      put(part, stderr);
    }
  } else {
    return 64;
  }
  return 0;
}
