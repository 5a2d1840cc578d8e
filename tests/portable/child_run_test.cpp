// The portable child runner, on the real system: a real child (echo_child.cpp) shows what it
// got, so the command line's quoting, the pipes and the environment are checked end to end, on
// Linux through posix_spawn and under Wine through CreateProcessW and the child's own parser.
#include "tests/portable/child_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/portable/temp_dir.h"

namespace tesselon::portable {

namespace {

std::filesystem::path echoChild() {
  return ownProgramPath().parent_path() / executableName("tesselon_echo_child");
}

ChildResult echo(std::vector<std::string> arguments, ChildRequest request = {}) {
  request.program = echoChild();
  request.arguments = std::move(arguments);
  return runChild(request);
}

TEST(PortableCommandLine, QuotesAsTheWindowsRuntimeReadsBack) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path\\", "C:\\path\\"},              // no blank: backslashes stay literal
      {"C:\\my path\\", "\"C:\\my path\\\\\""},  // before the closing quote: doubled
      {"a\\\"b", "\"a\\\\\\\"b\""},              // backslash then quote
      {"a\\\\b c", "\"a\\\\b c\""},              // backslashes not before a quote
      {"表示 ﾃｽﾄ.zip", "\"表示 ﾃｽﾄ.zip\""},
      {"%PATH%&|<>^", "%PATH%&|<>^"},  // nothing of cmd's: no shell reads it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(windowsCommandLine("C:\\bin\\x.exe", {c.argument}), "\"C:\\bin\\x.exe\" " + c.quoted);
  }
  EXPECT_EQ(windowsCommandLine("p", {}), "\"p\"");
  EXPECT_EQ(windowsCommandLine("p", {"a", "", "b"}), "\"p\" a \"\" b");
}

TEST(PortableChildRun, HandsEveryArgumentOverUnchanged) {
  const std::vector<std::string> arguments = {
      "plain",    "",        "two words",     "say \"hi\"", "C:\\my path\\", "a\\\"b",
      "a\\\\b c", "trail\\", "表示 ﾃｽﾃｽ.zip", "*?[x]",      "$HOME",         "%PATH%",
      "-",        "--x=y",   " lead",         "tail "};
  std::vector<std::string> given = {"args"};
  given.insert(given.end(), arguments.begin(), arguments.end());
  const ChildResult run = echo(given);
  ASSERT_TRUE(run.exited(0)) << run.failure << run.err;
  std::string expected;
  for (const std::string& a : arguments) expected += std::to_string(a.size()) + ":" + a + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

TEST(PortableChildRun, FeedsInputAndReadsBothOutputsWithoutFillingAPipe) {
  std::string input = patternBytes(3 << 20, 5);
  input += std::string("\0\r\n\x1a\r", 5);  // NUL, CR LF, Ctrl-Z: no text mode on either side
  ChildRequest request;
  request.input = input;
  const ChildResult copied = echo({"stdin"}, request);
  ASSERT_TRUE(copied.exited(0)) << copied.failure;
  EXPECT_TRUE(copied.out == input) << copied.out.size() << " bytes of " << input.size();

  // Both streams far beyond a pipe's buffer, written in turn: a runner reading one stream to its
  // end before the other would wait for ever.
  const ChildResult flood = echo({"flood", "2000000"});
  ASSERT_TRUE(flood.exited(0)) << flood.failure;
  EXPECT_EQ(flood.out, std::string(2000000, 'x'));
  EXPECT_EQ(flood.err, std::string(2000000, 'x'));

  // Without input bytes, standard input is at its end at once (never the runner's own).
  const ChildResult empty = echo({"stdin"});
  ASSERT_TRUE(empty.exited(0));
  EXPECT_EQ(empty.out, "");
}

TEST(PortableChildRun, SetsAndRemovesVariablesAndChoosesTheFolder) {
  ChildRequest request;
  request.environment = {{"TESSELON_E2E_PROBE", "first"}, {"TESSELON_E2E_PROBE", "日本語 ok"}};
  EXPECT_EQ(echo({"env", "TESSELON_E2E_PROBE"}, request).out, "日本語 ok");
  request.environment.push_back({"TESSELON_E2E_PROBE", std::nullopt});
  EXPECT_EQ(echo({"env", "TESSELON_E2E_PROBE"}, request).out, "(unset)");
  // What the runner has reaches the child unless removed.
  EXPECT_NE(echo({"env", "PATH"}).out, "(unset)");
  request.environment = {{"PATH", std::nullopt}};
  EXPECT_EQ(echo({"env", "PATH"}, request).out, "(unset)");

  TempDir folder;
  const std::filesystem::path inside = folder.file("in 表示");
  std::filesystem::create_directory(inside);
  ChildRequest moved;
  moved.workingFolder = inside;
  const ChildResult run = echo({"folder"}, moved);
  ASSERT_TRUE(run.exited(0)) << run.failure;
  EXPECT_TRUE(std::filesystem::equivalent(u8path(run.out), inside)) << run.out;
}

TEST(PortableChildRun, TellsStatusesAndAProgramThatIsNotThere) {
  for (int status : {0, 1, 2, 3, 77, 130, 255}) {
    const ChildResult run = echo({"exit", std::to_string(status)});
    EXPECT_TRUE(run.exited(status)) << status << " gave " << run.status;
    EXPECT_FALSE(run.exited(status == 0 ? 1 : 0));
  }
  TempDir folder;
  ChildRequest missing;
  missing.program = folder.file(executableName("not-there"));
  const ChildResult run = runChild(missing);
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.exited(0));
  EXPECT_NE(run.failure, "");
}

TEST(PortableTempDir, MakesAFolderOfItsOwnAndTakesItAway) {
  std::filesystem::path kept;
  {
    TempDir one, two;
    EXPECT_NE(one.path(), two.path());
    ASSERT_TRUE(std::filesystem::is_directory(one.path()));
    kept = one.path();
    one.write("sub/表示ﾃｽﾄ.bin", std::string("\0\xff\r\n", 4));
    one.write("b", "");
    EXPECT_EQ(readBytes(one.file("sub/表示ﾃｽﾄ.bin")), std::string("\0\xff\r\n", 4));
    EXPECT_EQ(listNames(one.path()), (std::vector<std::string>{"b", "sub"}));
    EXPECT_EQ(listNames(one.file("sub")), (std::vector<std::string>{"表示ﾃｽﾄ.bin"}));
    EXPECT_EQ(utf8Of(one.file("sub/表示ﾃｽﾄ.bin").filename()), "表示ﾃｽﾄ.bin");
    EXPECT_THROW(readBytes(one.file("absent")), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(listNames(kept), std::vector<std::string>{});
}

TEST(PortableTempDir, PatternsAreFixedPerSeedAndDifferBetweenSeeds) {
  EXPECT_EQ(patternBytes(4096, 3), patternBytes(4096, 3));
  EXPECT_NE(patternBytes(4096, 3), patternBytes(4096, 4));
  EXPECT_EQ(patternBytes(100, 3), patternBytes(4096, 3).substr(0, 100));
  const std::string bytes = patternBytes(1 << 16, 9);
  EXPECT_NE(bytes.substr(0, 4096), bytes.substr(4096, 4096));  // no short period
  EXPECT_EQ(patternBytes(0), "");
}

}  // namespace

}  // namespace tesselon::portable
