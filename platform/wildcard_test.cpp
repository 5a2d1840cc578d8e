// Tests of file-name wildcard matching: "*" and "?", letter case ignored.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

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
        MatchCase{u"*.tsp"_qs, u"pack.tsp"_qs, true}, MatchCase{u"*.tsp"_qs, u"PACK.TSP"_qs, true},
        MatchCase{u"*.TSP"_qs, u"pack.Tsp"_qs, true}, MatchCase{u"*.tsp"_qs, u".tsp"_qs, true},
        MatchCase{u"*.tsp"_qs, u"pack.tsp.bak"_qs, false},
        MatchCase{u"*.tsp"_qs, u"pack.tspx"_qs, false}, MatchCase{u"*.tsp"_qs, u"tsp"_qs, false},
        MatchCase{u"*.tsp"_qs, u"a.b.tsp"_qs, true},
        MatchCase{u"file_????.tsl"_qs, u"FILE_0001.TSL"_qs, true},
        MatchCase{u"file_????.tsl"_qs, u"file_00001.tsl"_qs, false},
        MatchCase{u"file_????.tsl"_qs, u"file_001.tsl"_qs, false},
        MatchCase{u"?"_qs, u"a"_qs, true}, MatchCase{u"?"_qs, QString(), false},
        MatchCase{u"?"_qs, u"ab"_qs, false}, MatchCase{u"*"_qs, QString(), true},
        MatchCase{u"*"_qs, u"anything at all"_qs, true}, MatchCase{u"**"_qs, u"x"_qs, true},
        MatchCase{QString(), QString(), true}, MatchCase{QString(), u"a"_qs, false},
        MatchCase{u"a*b*c"_qs, u"aXXbYYc"_qs, true}, MatchCase{u"a*b*c"_qs, u"aXXbYY"_qs, false},
        MatchCase{u"a*b"_qs, u"ab"_qs, true}, MatchCase{u"a*b"_qs, u"abab"_qs, true},
        MatchCase{u"a*b"_qs, u"abba"_qs, false}, MatchCase{u"*a"_qs, u"bbbba"_qs, true},
        MatchCase{u"*ab*ab"_qs, u"xabyabab"_qs, true}, MatchCase{u"*?"_qs, QString(), false},
        MatchCase{u"テスト*"_qs, u"テスト.tsp"_qs, true}, MatchCase{u"ä*"_qs, u"Äpfel"_qs, true},
        MatchCase{u"a?c"_qs, u"a*c"_qs, true}, MatchCase{u"a*c"_qs, u"a?c"_qs, true}),
    [](const auto& info) {
      return caseName({info.param.pattern, info.param.name});
    });

}  // namespace
