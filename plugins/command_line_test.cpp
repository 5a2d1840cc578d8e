// Command-line splitting by the Windows rules, and literal characters.
#include "plugins/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_names.h"

using namespace tesselon;

namespace {

struct SplitCase {
  const char* line;
  const char* program;
  std::vector<std::string> arguments;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, FollowsTheRuntimeRules) {
  const SplitCase& c = GetParam();
  CommandLine got = splitCommandLine(std::string(c.line));
  EXPECT_EQ(got.program, std::string(c.program));
  EXPECT_EQ(got.arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    testing::Values(
        SplitCase{
            R"("D:\util\tools\packer.exe" -m fast -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)",
            R"(D:\util\tools\packer.exe)",
            {"-m", "fast", "-o", R"(D:\data\movie.avi.pak)", "-x", "a,b", R"(D:\data\movie.avi)"}},
        // The program: quotes toggle and are dropped, backslashes are ordinary.
        SplitCase{R"("C:\Program Files\x.exe" a)", R"(C:\Program Files\x.exe)", {"a"}},
        SplitCase{R"("D:\util\")", R"(D:\util\)", {}}, SplitCase{R"("a"b c)", "ab", {"c"}},
        SplitCase{"prog\targ", "prog", {"arg"}}, SplitCase{R"("")", "", {}},
        SplitCase{R"("" a)", "", {"a"}},
        // Arguments: blanks and tabs separate, runs of them count once.
        SplitCase{"\"p\"   a \t b ", "p", {"a", "b"}},
        SplitCase{R"("p" "a b" c)", "p", {"a b", "c"}}, SplitCase{R"("p" x"a b"y)", "p", {"xa by"}},
        SplitCase{R"("p" "")", "p", {""}}, SplitCase{R"("p" "" "")", "p", {"", ""}},
        SplitCase{R"("p" "open to the end)", "p", {"open to the end"}},
        // Two double quotes inside a quoted part stand for one.
        SplitCase{R"("p" "a""b")", "p", {R"(a"b)"}}, SplitCase{R"("p" "a"" b")", "p", {R"(a" b)"}},
        // Backslashes.
        SplitCase{R"("p" a\b\\c)", "p", {R"(a\b\\c)"}}, SplitCase{R"("p" a\"b)", "p", {R"(a"b)"}},
        SplitCase{R"("p" a\\"b c")", "p", {R"(a\b c)"}},
        SplitCase{R"("p" a\\\"b)", "p", {R"(a\"b)"}},
        SplitCase{R"("p" "D:\data\\")", "p", {R"(D:\data\)"}},
        SplitCase{R"("p" "D:\data\" x)", "p", {R"(D:\data" x)"}},
        SplitCase{R"("p" trailing\\)", "p", {R"(trailing\\)"}},
        SplitCase{"\"p\" \u30C6\u30B9\u30C8 \"\u65E5 \u672C\"",
                  "p",
                  {"\u30C6\u30B9\u30C8", "\u65E5 \u672C"}}),
    [](const auto& info) { return caseName(std::string(info.param.line), 100); });

// Marks the characters of `line` that stand in [ ] as literal and drops the brackets.
std::pair<std::string, std::vector<bool>> marked(const std::string& line) {
  std::string text;
  std::vector<bool> literal;
  bool inside = false;
  for (char c : line) {
    if (c == '[' || c == ']') {
      inside = c == '[';
      continue;
    }
    text += c;
    literal.push_back(inside);
  }
  return {text, literal};
}

struct LiteralCase {
  const char* line;  // literal characters in [ ]
  const char* program;
  std::vector<std::string> arguments;
};

class SplitWithLiterals : public testing::TestWithParam<LiteralCase> {};

TEST_P(SplitWithLiterals, LiteralCharactersStayInTheirWord) {
  const LiteralCase& c = GetParam();
  auto [text, literal] = marked(std::string(c.line));
  CommandLine got = splitCommandLine(text, literal);
  EXPECT_EQ(got.program, std::string(c.program));
  EXPECT_EQ(got.arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitWithLiterals,
    testing::Values(LiteralCase{"\"p\" [a b]", "p", {"a b"}},
                    LiteralCase{"\"p\" -o[/data/my \"best\" movie.avi].pak",
                                "p",
                                {"-o/data/my \"best\" movie.avi.pak"}},
                    LiteralCase{"\"p\" [\"] x", "p", {"\"", "x"}},
                    LiteralCase{"\"p\" [ ]", "p", {" "}},
                    LiteralCase{"\"p\" \"[\"] a\"", "p", {"\" a"}},
                    // A literal backslash never escapes a quote of the command line, and
                    // backslashes of the command line never escape a literal quote.
                    LiteralCase{"\"p\" \"[D:\\data\\]\" x", "p", {"D:\\data\\", "x"}},
                    LiteralCase{"\"p\" a\\\\[\"]b", "p", {"a\\\\\"b"}},
                    LiteralCase{"\"p\" \"a[\"]\"b", "p", {"a\"b"}},
                    // In the program too.
                    LiteralCase{"\"[/my \"plugins\"/]x.sh\" a", "/my \"plugins\"/x.sh", {"a"}},
                    LiteralCase{"[/a b/]x.sh a", "/a b/x.sh", {"a"}},
                    LiteralCase{
                        "\"p\" [$(rm -rf ~); `x` & | > <]", "p", {"$(rm -rf ~); `x` & | > <"}}),
    [](const auto& info) { return caseName(std::string(info.param.line), 100); });

// The work grows with the text's length alone: a hostile line of many quotes and backslashes
// is split in one pass.
TEST(SplitCommandLine, LongHostileLinesAreSplitWhole) {
  const std::string line = "\"p\" " + std::string(200000, '\\') + std::string(200000, '"') + " x";
  CommandLine got = splitCommandLine(line);
  EXPECT_EQ(got.program, "p");
  // 200000 backslashes before a quote stand for 100000 and the quote opens a part; inside it
  // each pair of quotes stands for one, and the last quote closes it.
  const std::vector<std::string> expected = {std::string(100000, '\\') + std::string(99999, '"'),
                                             "x"};
  EXPECT_EQ(got.arguments, expected);
}

}  // namespace
