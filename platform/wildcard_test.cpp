// Tests of file-name wildcard matching: "*" and "?", letter case ignored, all else plain.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct MatchCase {
  QString pattern;
  QString name;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
      << c.pattern.toStdString() << " ~ " << c.name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardTest,
    ::testing::Values(
        MatchCase{u"*.tsp"_s, u"pack.tsp"_s, true}, MatchCase{u"*.tsp"_s, u"PACK.TSP"_s, true},
        MatchCase{u"*.TSP"_s, u"pack.Tsp"_s, true}, MatchCase{u"*.tsp"_s, u".tsp"_s, true},
        MatchCase{u"*.tsp"_s, u"pack.tsp.bak"_s, false},
        MatchCase{u"*.tsp"_s, u"pack.tspx"_s, false}, MatchCase{u"*.tsp"_s, u"tsp"_s, false},
        MatchCase{u"*.tsp"_s, u"a.b.tsp"_s, true},
        MatchCase{u"file_????.tsl"_s, u"FILE_0001.TSL"_s, true},
        MatchCase{u"file_????.tsl"_s, u"file_00001.tsl"_s, false},
        MatchCase{u"file_????.tsl"_s, u"file_001.tsl"_s, false},
        MatchCase{u"?"_s, u"a"_s, true}, MatchCase{u"?"_s, QString(), false},
        MatchCase{u"?"_s, u"ab"_s, false}, MatchCase{u"*"_s, QString(), true},
        MatchCase{u"*"_s, u"anything at all"_s, true}, MatchCase{u"**"_s, u"x"_s, true},
        MatchCase{QString(), QString(), true}, MatchCase{QString(), u"a"_s, false},
        MatchCase{u"a*b*c"_s, u"aXXbYYc"_s, true}, MatchCase{u"a*b*c"_s, u"aXXbYY"_s, false},
        MatchCase{u"a*b"_s, u"ab"_s, true}, MatchCase{u"a*b"_s, u"abab"_s, true},
        MatchCase{u"a*b"_s, u"abba"_s, false}, MatchCase{u"*a"_s, u"bbbba"_s, true},
        MatchCase{u"*ab*ab"_s, u"xabyabab"_s, true}, MatchCase{u"*?"_s, QString(), false},
        MatchCase{u"テスト*"_s, u"テスト.tsp"_s, true}, MatchCase{u"ä*"_s, u"Äpfel"_s, true},
        MatchCase{u"a?c"_s, u"a*c"_s, true}, MatchCase{u"a*c"_s, u"a?c"_s, true},
        // "[" and "\" are plain letters, not a set or an escape.
        MatchCase{u"[ab].tsp"_s, u"[AB].tsp"_s, true}, MatchCase{u"[ab].tsp"_s, u"a.tsp"_s, false},
        MatchCase{u"[!a]*"_s, u"[!a]b"_s, true}, MatchCase{u"[!a]*"_s, u"b"_s, false},
        MatchCase{u"[*"_s, u"[x"_s, true}, MatchCase{u"a]"_s, u"a]"_s, true},
        MatchCase{u"a\\*"_s, u"a\\b"_s, true}, MatchCase{u"a\\*"_s, u"a*"_s, false},
        MatchCase{u"[\\]"_s, u"[\\]"_s, true}, MatchCase{u"(a|b)+.$"_s, u"(A|B)+.$"_s, true},
        // "*.*" asks for a dot, as it reads.
        MatchCase{u"*.*"_s, u"README"_s, false}, MatchCase{u"*.*"_s, u"read.me"_s, true},
        // "?" is one UTF-16 unit; letters beyond the Basic Multilingual Plane keep their case.
        MatchCase{u"?"_s, u"\U0001F600"_s, false}, MatchCase{u"??"_s, u"\U0001F600"_s, true},
        MatchCase{u"a?b"_s, u"a\U0001F600b"_s, false},
        MatchCase{u"*\U0001F600"_s, u"x\U0001F600"_s, true},
        MatchCase{u"\U00010400"_s, u"\U00010428"_s, false},
        MatchCase{u"\U00010400*"_s, u"\U00010400.tsp"_s, true},
        MatchCase{u"a?"_s, u"a"_s + QChar(0xD83D), true},
        MatchCase{u"a*"_s + QChar(0xDE00), u"ab"_s + QChar(0xDE00), true}),
    [](const auto& info) {
      return caseName({info.param.pattern, info.param.name});
    });

}  // namespace
