// Tests of the plural rules of gettext headers: the rules languages use, and lines that are
// not a rule.
#include "words/plural_rule.h"

#include <gtest/gtest.h>

#include <string>

using tesselon::words::PluralRule;

namespace {

struct RuleCase {
  const char* line;
  std::size_t forms;
  std::vector<std::pair<unsigned long long, std::size_t>> counts;  // count, form
};

TEST(PluralRule, GivesTheFormsOfTheRulesLanguagesUse) {
  const RuleCase cases[] = {
      {"nplurals=1; plural=0;", 1, {{0, 0}, {1, 0}, {2, 0}, {1000, 0}}},
      {"nplurals=2; plural=(n != 1);", 2, {{0, 1}, {1, 0}, {2, 1}}},
      {" nplurals = 2 ; plural = n>1 ;", 2, {{0, 0}, {1, 0}, {2, 1}}},
      // Russian: one, few, many.
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
       "n%100>=20) ? 1 : 2);",
       3,
       {{1, 0}, {21, 0}, {11, 2}, {2, 1}, {14, 2}, {24, 1}, {5, 2}, {0, 2}, {101, 0}}},
      // Arabic, with six forms.
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
       "n%100>=11 ? 4 : 5;",
       6,
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}}},
      // Unary not, arithmetic, and a value not below nplurals (form 0, as gettext answers).
      {"nplurals=2; plural=!(n - 1) + 2 * 0;", 2, {{1, 1}, {2, 0}}},
      {"nplurals=2; plural=n;", 2, {{0, 0}, {1, 1}, {2, 0}, {7, 0}}},
      // A division by zero gives form 0 rather than a crash.
      {"nplurals=2; plural=n / (n - n) ? 1 : 1;", 2, {{3, 0}}},
      {"nplurals=2; plural=n <= 1 ? 0 : 1;", 2, {{0, 0}, {1, 0}, {2, 1}}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto rule = PluralRule::parse(c.line);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->forms(), c.forms);
    for (const auto& [count, form] : c.counts) EXPECT_EQ(rule->formFor(count), form) << count;
  }
}

TEST(PluralRule, RefusesLinesThatAreNoRule) {
  const std::string deep =
      "nplurals=2; plural=" + std::string(10000, '(') + "n" + std::string(10000, ')') + ";";
  const std::string long_not = "nplurals=2; plural=" + std::string(10000, '!') + "n;";
  const std::string cases[] = {
      "",
      "nplurals=2;",
      "plural=n != 1;",
      "nplurals=0; plural=0;",
      "nplurals=101; plural=0;",
      "nplurals=x; plural=0;",
      "nplurals=2; plural=;",
      "nplurals=2; plural=n !;",
      "nplurals=2; plural=(n != 1;",
      "nplurals=2; plural=n ? 1;",
      "nplurals=2; plural=m;",
      "nplurals=2; plural=n != 1 junk;",
      deep,
      long_not,
  };
  for (const std::string& line : cases) {
    EXPECT_FALSE(PluralRule::parse(line).has_value()) << line.substr(0, 60);
  }
}

TEST(PluralRule, TheDefaultIsEnglish) {
  const PluralRule rule;
  EXPECT_EQ(rule.forms(), 2u);
  EXPECT_EQ(rule.formFor(1), 0u);
  EXPECT_EQ(rule.formFor(0), 1u);
  EXPECT_EQ(rule.formFor(2), 1u);
}

}  // namespace
