// The program's arguments in UTF-8, as each system hands them over.
#include "platform/program_arguments.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#endif

using namespace tesselon;

namespace {

// Checks that the arguments come without the program's own name and, on Windows, in UTF-8. On
// POSIX a made-up argv goes through programArguments. On Windows, where argv is ignored, a table
// of wide lines goes through argumentsOfCommandLine, and the last test starts this runner again to
// see a real command line arrive.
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
  // These bytes never occur in UTF-8; they must pass through unchanged.
  char notUtf8[] = "\xFF\xFE";
  char* argv[] = {program, split, spaced, japanese, notUtf8, nullptr};
  // The count of 5 leaves out the closing null pointer.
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
  // In the row with `C:\dir two\\"`, the two backslashes before the quote give one and the quote
  // closes the argument, while the backslash before a blank stays as it is. U+2000B is a surrogate
  // pair in UTF-16 and must become one four-byte sequence.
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

// The arguments of a real process, this runner started again with one test and a command line
// of spaces, quotes and Japanese: it writes what programArguments() gave it, one a line, to the
// file that TESSELON_ARGUMENTS_OUT names.
TEST(ProgramArguments, ARealCommandLineArrivesInUtf8) {
  // Only the child finds the variable set. It must return here, or it would start a further child
  // in turn.
  if (const char* out = std::getenv("TESSELON_ARGUMENTS_OUT")) {
    std::ofstream file(out, std::ios::binary);
    for (const std::string& argument : programArguments(0, nullptr)) file << argument << '\n';
    return;
  }
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  wchar_t folder[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring outPath = std::wstring(folder) + L"tesselon_arguments.txt";
  ::DeleteFileW(outPath.c_str());
  // The child inherits this, since CreateProcessW gets no environment block of its own.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TESSELON_ARGUMENTS_OUT", outPath.c_str()));
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=ProgramArguments.ARealCommandLineArrivesInUtf8 "
                         L"\"my movie.avi\" \"say \\\"hi\\\"\" \u52D5\u753B.avi \"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(L"TESSELON_ARGUMENTS_OUT", nullptr);
  // Checked only after the variable is cleared, so that a failed start does not leave it set.
  ASSERT_TRUE(started);
  ::CloseHandle(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  // Starts as a failure, in case the exit code cannot be read.
  DWORD code = 1;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(code, 0u);
  std::ifstream file(outPath.c_str(), std::ios::binary);
  std::stringstream lines;
  lines << file.rdbuf();
  file.close();
  ::DeleteFileW(outPath.c_str());
  // The filter option counts as an argument too, and the empty last argument gives the empty line
  // at the end.
  EXPECT_EQ(lines.str(),
            "--gtest_filter=ProgramArguments.ARealCommandLineArrivesInUtf8\nmy movie.avi\n"
            "say \"hi\"\n動画.avi\n\n");
}
#endif

}  // namespace
