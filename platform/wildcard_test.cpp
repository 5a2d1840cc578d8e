// Tests of file-name wildcard matching: "*" and "?", letter case ignored, all else plain.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>

#ifdef QT_CORE_LIB
#include "tests/support/case_names.h"
#endif

using namespace std::string_literals;
using namespace tesselon;

namespace {

struct MatchCase {
  std::string pattern;  // UTF-8
  std::string name;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardTest,
    ::testing::Values(
        MatchCase{"*.tsp", "pack.tsp", true}, MatchCase{"*.tsp", "PACK.TSP", true},
        MatchCase{"*.TSP", "pack.Tsp", true}, MatchCase{"*.tsp", ".tsp", true},
        MatchCase{"*.tsp", "pack.tsp.bak", false}, MatchCase{"*.tsp", "pack.tspx", false},
        MatchCase{"*.tsp", "tsp", false}, MatchCase{"*.tsp", "a.b.tsp", true},
        MatchCase{"file_????.tsl", "FILE_0001.TSL", true},
        MatchCase{"file_????.tsl", "file_00001.tsl", false},
        MatchCase{"file_????.tsl", "file_001.tsl", false}, MatchCase{"?", "a", true},
        MatchCase{"?", "", false}, MatchCase{"?", "ab", false}, MatchCase{"*", "", true},
        MatchCase{"*", "anything at all", true}, MatchCase{"**", "x", true},
        MatchCase{"", "", true}, MatchCase{"", "a", false}, MatchCase{"a*b*c", "aXXbYYc", true},
        MatchCase{"a*b*c", "aXXbYY", false}, MatchCase{"a*b", "ab", true},
        MatchCase{"a*b", "abab", true}, MatchCase{"a*b", "abba", false},
        MatchCase{"*a", "bbbba", true}, MatchCase{"*ab*ab", "xabyabab", true},
        MatchCase{"*?", "", false}, MatchCase{"テスト*", "テスト.tsp", true},
        MatchCase{"ä*", "Äpfel", true}, MatchCase{"a?c", "a*c", true},
        MatchCase{"a*c", "a?c", true},
        // "[" and "\" are plain letters, not a set or an escape.
        MatchCase{"[ab].tsp", "[AB].tsp", true}, MatchCase{"[ab].tsp", "a.tsp", false},
        MatchCase{"[!a]*", "[!a]b", true}, MatchCase{"[!a]*", "b", false},
        MatchCase{"[*", "[x", true}, MatchCase{"a]", "a]", true}, MatchCase{"a\\*", "a\\b", true},
        MatchCase{"a\\*", "a*", false}, MatchCase{"[\\]", "[\\]", true},
        MatchCase{"(a|b)+.$", "(A|B)+.$", true},
        // "*.*" asks for a dot, as it reads.
        MatchCase{"*.*", "README", false}, MatchCase{"*.*", "read.me", true},
        // "?" is one UTF-16 unit; letters beyond the Basic Multilingual Plane keep their case.
        MatchCase{"?", "\U0001F600", false}, MatchCase{"??", "\U0001F600", true},
        MatchCase{"a?b", "a\U0001F600b", false}, MatchCase{"*\U0001F600", "x\U0001F600", true},
        MatchCase{"\U00010400", "\U00010428", false},
        MatchCase{"\U00010400*", "\U00010400.tsp", true}, MatchCase{"a?", "a\xED\xA0\xBD", true},
        MatchCase{"a*\xED\xB8\x80", "ab\xED\xB8\x80", true}),
    [](const auto& info) {
#ifdef QT_CORE_LIB
      return caseName(
          {QString::fromStdString(info.param.pattern), QString::fromStdString(info.param.name)});
#else
      return "case_" + std::to_string(info.index);
#endif
    });

// Names that are not UTF-8 keep their bytes: each stray byte is one unit of its own, matched by
// "?" and by itself alone.
TEST(Wildcard, BytesThatAreNotUtf8StandForThemselves) {
  EXPECT_TRUE(wildcardMatch("?.tsp"s, "\xFF.tsp"s));
  EXPECT_TRUE(wildcardMatch("\xFF*"s, "\xFF.tsp"s));
  EXPECT_FALSE(wildcardMatch("\xFE*"s, "\xFF.tsp"s));
  EXPECT_TRUE(wildcardMatch("?"s, "\xC3"s));  // a sequence cut short: one stray byte
  EXPECT_TRUE(wildcardMatch("??"s, "\xC3("s));
  EXPECT_FALSE(wildcardMatch("?"s, "\xC0\xAF"s));  // an overlong "/" is two stray bytes
  EXPECT_TRUE(wildcardMatch("??"s, "\xC0\xAF"s));
}

// Case is folded beyond ASCII as Unicode folds it: Greek, Cyrillic, fullwidth Latin, and the
// final sigma with the others.
TEST(Wildcard, FoldsTheCaseOfEveryScript) {
  EXPECT_TRUE(wildcardMatch("ΣΟΦΊΑ*"s, "σοφία.tsp"s));
  EXPECT_TRUE(wildcardMatch("ς"s, "Σ"s));
  EXPECT_TRUE(wildcardMatch("ПРИВЕТ"s, "привет"s));
  EXPECT_TRUE(wildcardMatch("ＡＢＣ"s, "ａｂｃ"s));
  EXPECT_TRUE(wildcardMatch("ǅ"s, "ǆ"s));
  EXPECT_FALSE(wildcardMatch("テスト"s, "てすと"s));  // katakana and hiragana are not cases
  EXPECT_FALSE(wildcardMatch("ß"s, "ss"s));           // one unit never matches two
}

}  // namespace
