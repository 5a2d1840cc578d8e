// Tests of file-name wildcard matching: "*" and "?", letter case ignored.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;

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
        MatchCase{u"a?c"_s, u"a*c"_s, true}, MatchCase{u"a*c"_s, u"a?c"_s, true}),
    [](const auto& info) {
      return caseName({info.param.pattern, info.param.name});
    });

}  // namespace
