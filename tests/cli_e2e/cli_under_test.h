// The tesselon-cli that the end-to-end suite holds to its behaviour: the Linux build's program,
// or a tesselon-cli.exe under Wine, run as a real process on real files.
//
// Which program: the variable TESSELON_CLI when set, else the build's own (TESSELON_E2E_CLI_PATH,
// given where the build makes the program). Without either every case skips, saying so.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/portable/child_run.h"

namespace tesselon::e2e {

// The program, when one is given.
std::optional<std::filesystem::path> cliPath();

// The language the program is run in: English under the C locale, Japanese under ja_JP.UTF-8.
// LANGUAGE is removed for both, so that only these choose.
enum class Speech { kEnglish, kJapanese };

struct CliRun {
  CliRun(std::vector<std::string> givenArguments, Speech givenSpeech = Speech::kEnglish)
      : arguments(std::move(givenArguments)), speech(givenSpeech) {}

  std::vector<std::string> arguments;
  Speech speech = Speech::kEnglish;
  std::optional<std::string> input;     // standard input's bytes (empty input without them)
  std::filesystem::path workingFolder;  // the runner's own when empty
  // Changes to the environment after those of `speech` (a name without a value removes it).
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Runs the program; fails the current test when it could not start, hung or crashed (a result
// then means nothing).
portable::ChildResult runCli(const CliRun& run);

// Shorthand: `arguments` in English, no input.
portable::ChildResult runCli(std::vector<std::string> arguments);

// True when `printed` (a path as the program printed it) names `expected`: the same text, or,
// where the system spells paths in more than one way (letter case, separators, 8.3 names), the
// same name in the same folder.
bool namesPath(const std::string& printed, const std::filesystem::path& expected);

// The one line "tesselon-cli: PATH: REASON" of a message about `path`: true when `err` holds
// exactly such lines and one of them names `path` with `reason`.
bool saysAbout(const std::string& err, const std::filesystem::path& path,
               const std::string& reason);

}  // namespace tesselon::e2e

// Skips the current test when no program is given.
#define SKIP_WITHOUT_CLI()                                                                     \
  if (!::tesselon::e2e::cliPath())                                                             \
  GTEST_SKIP() << "no tesselon-cli to test: set TESSELON_CLI to the program (tesselon-cli or " \
                  "tesselon-cli.exe)"
