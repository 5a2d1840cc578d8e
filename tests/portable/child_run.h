// Runs a program as a child process and captures what it does, on standard C++ with one small
// file per system behind it (child_run_posix.cpp: posix_spawn; child_run_windows.cpp:
// CreateProcessW with a quoted wide command line). For the suites that hold tesselon-cli to its
// behaviour on Linux and, unchanged, under Wine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesselon::portable {

struct ChildRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's name, UTF-8
  // Bytes for standard input, which then ends; without them standard input is empty (at its end
  // at once), never the runner's own.
  std::optional<std::string> input;
  // Changes to the runner's environment: NAME and VALUE sets a variable, NAME and nothing
  // removes it. Later entries win.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::filesystem::path workingFolder;  // the runner's own when empty
  int hangLimitSeconds = 300;           // a child still running then is killed
};

// What a child did.
struct ChildResult {
  bool started = false;  // false when the program could not be started (`failure` says why)
  bool hung = false;     // killed at the hang limit
  bool crashed = false;  // ended by a signal (POSIX) or an exception code (Windows)
  int status = -1;       // the exit status when it ended by itself
  std::string out;       // standard output, as bytes
  std::string err;       // standard error, as bytes
  std::string failure;   // why it did not start

  // True when the child ended by itself with exit status `expected`.
  bool exited(int expected) const { return started && !hung && !crashed && status == expected; }
};

// Runs the child and waits for its end (or the hang limit), feeding standard input and reading
// both outputs at once, so that no pipe fills up however much either side writes.
ChildResult runChild(const ChildRequest& request);

// The Windows command line that hands `arguments` to a program whose C runtime splits its
// command line (and to CommandLineToArgvW) unchanged: each argument quoted where it holds a
// blank, a tab or a quote or is empty, its quotes as \" and the backslashes before a quote or
// the closing quote doubled. `program` comes first, quoted, as it may hold blanks. In UTF-8; the
// Windows runner widens it. Plain text handling, so it is tested on every system.
std::string windowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments);

// This test program's own path (for a test that starts a helper beside it).
std::filesystem::path ownProgramPath();

// The file name of an executable as the system gives it: `name` on POSIX, `name`.exe on Windows.
std::string executableName(const std::string& name);

// The id of a process that ran and is gone (a child of this runner, tesselon_echo_child beside
// it, waited for and its handles closed): a run that the leftover clearing must take as dead.
// Throws std::runtime_error when the child cannot run.
std::int64_t deadProcessId();

}  // namespace tesselon::portable
