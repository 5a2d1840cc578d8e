// Finding and running the tesselon-cli under test (tests/cli_e2e/cli_under_test.h).
#include "tests/cli_e2e/cli_under_test.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/portable/temp_dir.h"

namespace tesselon::e2e {

std::optional<std::filesystem::path> cliPath() {
  std::string given;
  // A variable that is set but empty counts as not set, so the build's own path is used.
  if (const char* variable = std::getenv("TESSELON_CLI"); variable && *variable) {
    given = variable;
  } else {
#ifdef TESSELON_E2E_CLI_PATH
    given = TESSELON_E2E_CLI_PATH;
#endif
  }
  if (given.empty()) return std::nullopt;
#ifdef _WIN32
  // A build path handed over from Linux: Wine shows the Unix root as drive Z:.
  if (given.front() == '/') given = "Z:" + given;
#endif
  return portable::u8path(given);
}

portable::ChildResult runCli(const CliRun& run) {
  portable::ChildRequest request;
  // Without a program the path is empty, so cases call SKIP_WITHOUT_CLI() before they run
  // anything.
  request.program = cliPath().value_or(std::filesystem::path());
  request.arguments = run.arguments;
  request.input = run.input;
  request.workingFolder = run.workingFolder;
  const std::string locale = run.speech == Speech::kJapanese ? "ja_JP.UTF-8" : "C";
  request.environment = {{"LANGUAGE", std::nullopt},
                         {"LC_MESSAGES", std::nullopt},
                         {"LC_ALL", locale},
                         {"LANG", locale}};
  request.environment.insert(request.environment.end(), run.environment.begin(),
                             run.environment.end());
  portable::ChildResult result = portable::runChild(request);
  std::string shown;
  for (const std::string& a : run.arguments) shown += " '" + a + "'";
  EXPECT_TRUE(result.started) << "tesselon-cli did not start: " << result.failure;
  EXPECT_FALSE(result.hung) << "tesselon-cli" << shown << " still ran at the hang limit";
  EXPECT_FALSE(result.crashed) << "tesselon-cli" << shown << " crashed (" << result.status
                               << "): " << result.err;
  return result;
}

portable::ChildResult runCli(std::vector<std::string> arguments) {
  return runCli(CliRun{std::move(arguments)});
}

// The last name must match exactly; only the folders are compared through the file system. So the
// file itself need not exist, but its folder must: when equivalent() fails, the error code keeps
// it from throwing and the answer is false.
bool namesPath(const std::string& printed, const std::filesystem::path& expected) {
  if (printed == portable::utf8Of(expected)) return true;
  const std::filesystem::path given = portable::u8path(printed);
  if (given.filename() != expected.filename()) return false;
  std::error_code error;
  return std::filesystem::equivalent(given.parent_path(), expected.parent_path(), error);
}

// The path is what remains between lead and tail. For "tesselon-cli: /t/a.tsl: missing" with the
// reason "missing", the lead is 14 characters and the tail ": missing" 9, which leaves the 8 of
// "/t/a.tsl". Empty `err` gives false, as no line names the path.
bool saysAbout(const std::string& err, const std::filesystem::path& path,
               const std::string& reason) {
  static const std::string kLead = "tesselon-cli: ";
  std::istringstream lines(err);
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    // getline cuts at the line feed only; a carriage return left by Windows line ends would spoil
    // the comparison with the tail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(kLead, 0) != 0) return false;  // every line is one of the program's
    const std::string tail = ": " + reason;
    // The size test comes first: it demands at least one character of path and keeps the unsigned
    // subtractions below from wrapping round.
    if (line.size() > kLead.size() + tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
        namesPath(line.substr(kLead.size(), line.size() - kLead.size() - tail.size()), path)) {
      // No return yet, as a later line without the lead must still make the answer false.
      found = true;
    }
  }
  return found;
}

}  // namespace tesselon::e2e
