// The Windows command line of a child (tests/portable/child_run.h), as plain text: the same on
// every system, so Linux tests it and the Windows runner uses it; and a process that is gone.
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/portable/child_run.h"

namespace tesselon::portable {

namespace {

// One argument as the Microsoft C runtime's parser reads it back: backslashes are literal unless
// a quote follows them, so only those runs (and the run before the closing quote) are doubled.
void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string windowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  // The program's name is read by other rules (up to the next quote, no escapes): a name holds
  // no quote, so plain quotes around it serve.
  std::string line = '"' + program + '"';
  for (const std::string& argument : arguments) {
    line += ' ';
    appendQuoted(line, argument);
  }
  return line;
}

std::int64_t deadProcessId() {
  ChildRequest request;
  request.program = ownProgramPath().parent_path() / executableName("tesselon_echo_child");
  request.arguments = {"pid"};
  const ChildResult child = runChild(request);
  if (!child.exited(0) || child.out.empty()) {
    throw std::runtime_error("no child ran to give a process id: " + child.failure);
  }
  return std::stoll(child.out);
}

}  // namespace tesselon::portable
