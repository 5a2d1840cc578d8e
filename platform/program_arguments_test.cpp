// The program's arguments in UTF-8, as each system hands them over.
#include "platform/program_arguments.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tesselon;

namespace {

TEST(ProgramArguments, ThoseAfterTheProgramsNameAsTheyCame) {
#ifdef _WIN32
  // On Windows main()'s argv plays no part: the wide command line does.
  const std::vector<std::string> own = programArguments(0, nullptr);
  EXPECT_EQ(own, argumentsOfCommandLine(::GetCommandLineW()));
#else
  char program[] = "tesselon-cli";
  char split[] = "split";
  char spaced[] = "my movie.avi";
  char japanese[] = "動画.avi";
  char notUtf8[] = "\xFF\xFE";
  char* argv[] = {program, split, spaced, japanese, notUtf8, nullptr};
  EXPECT_EQ(programArguments(5, argv),
            (std::vector<std::string>{"split", "my movie.avi", "動画.avi", "\xFF\xFE"}));
  EXPECT_TRUE(programArguments(1, argv).empty());
#endif
}

#ifdef _WIN32
struct CommandLineCase {
  const wchar_t* commandLine;
  std::vector<std::string> arguments;
};

TEST(ProgramArguments, TheWideCommandLineSplitAndInUtf8) {
  const CommandLineCase cases[] = {
      {L"tesselon-cli.exe", {}},
      {L"tesselon-cli.exe split movie.avi", {"split", "movie.avi"}},
      {L"\"C:\\Program Files\\tesselon-cli.exe\" join \"my movie.tsl\"", {"join", "my movie.tsl"}},
      {L"t.exe \"a b\"  c\t d", {"a b", "c", "d"}},
      {L"t.exe \"say \\\"hi\\\"\" x", {"say \"hi\"", "x"}},
      {L"t.exe C:\\dir\\ \"C:\\dir two\\\\\"", {"C:\\dir\\", "C:\\dir two\\"}},
      {L"t.exe \"\"", {""}},
      {L"t.exe \u52D5\u753B.avi \"\u5206\u5272 \u3057\u307E\u3057\u305F\"",
       {"動画.avi", "分割 しました"}},
      {L"t.exe \uFF83\uFF7D\uFF84 \U0002000B", {"ﾃｽﾄ", "𠀋"}},
  };
  for (const CommandLineCase& c : cases) {
    EXPECT_EQ(argumentsOfCommandLine(c.commandLine), c.arguments);
  }
}
#endif

}  // namespace
