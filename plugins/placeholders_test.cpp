// Placeholder filling: order, first occurrence only, and which characters come from outside.
#include "plugins/placeholders.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace std::string_literals;
using namespace tesselon;

namespace {

PlaceholderValues windowsValues() {
  return {R"(D:\data\movie.avi)"s, R"(D:\data)"s, "fast"s, "movie.avi"s, '\\'};
}

PlaceholderValues posixValues() {
  return {"/data/movie.avi"s, "/data"s, "fast"s, "movie.avi"s, '/'};
}

// The text with its literal characters in [ ].
std::string shown(const TrackedText& t) {
  std::string out;
  bool inside = false;
  for (std::size_t i = 0; i < t.text().size(); ++i) {
    if (t.literal()[i] != inside) {
      out += inside ? ']' : '[';
      inside = t.literal()[i];
    }
    out += t.text()[i];
  }
  if (inside) out += ']';
  return out;
}

struct FillCase {
  const char* value;
  PlaceholderValues values;
  const char* filled;  // literal characters in [ ]
};

class FillPlaceholders : public testing::TestWithParam<FillCase> {};

TEST_P(FillPlaceholders, ReplacesFirstOccurrencesInOrder) {
  const FillCase& c = GetParam();
  TrackedText got = fillPlaceholders(TrackedText(std::string(c.value)), c.values);
  EXPECT_EQ(shown(got), std::string(c.filled));
  EXPECT_EQ(got.literal().size(), got.text().size());
}

PlaceholderValues with(PlaceholderValues v, std::string PlaceholderValues::*field,
                       std::string text) {
  v.*field = std::move(text);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FillPlaceholders,
    testing::Values(
        // The worked example's values, in both path forms.
        FillCase{"-m %c", windowsValues(), "-m fast"},
        FillCase{"-o %d%n.pak", windowsValues(), R"(-o [D:\data\movie.avi].pak)"},
        FillCase{"%f", windowsValues(), R"([D:\data\movie.avi])"},
        FillCase{"-o %d%n.pak", posixValues(), "-o [/data/movie.avi].pak"},
        // Only the first occurrence of each.
        FillCase{"%f %f", posixValues(), "[/data/movie.avi] %f"},
        FillCase{"%n%n%d%d", posixValues(), "[movie.avi]%n[/data/]%d"},
        // "%d" ends in exactly one separator.
        FillCase{"%d", with(windowsValues(), &PlaceholderValues::area, R"(D:\)"s), R"([D:\])"},
        FillCase{"%d", with(windowsValues(), &PlaceholderValues::area, ""s), R"([\])"},
        FillCase{"%d", with(posixValues(), &PlaceholderValues::area, "/"s), "[/]"},
        FillCase{"%d", with(posixValues(), &PlaceholderValues::area, ""s), "[/]"},
        FillCase{"%d", with(posixValues(), &PlaceholderValues::area, "/data/"s), "[/data/]"},
        // Before any selection the caption is the window's own.
        FillCase{"%f", with(posixValues(), &PlaceholderValues::caption, "Tesselon＋"s),
                 "[Tesselon＋]"},
        // A placeholder brought in by "%f" is the first of its kind; what replaces it stays
        // literal, "%c" included, since it stands inside the file's path.
        FillCase{"%f %d", with(posixValues(), &PlaceholderValues::caption, "/x/%d%c%n"s),
                 "[/x//data/fastmovie.avi] %d"},
        // The user's own "%c" text is not marked.
        FillCase{"%c", with(posixValues(), &PlaceholderValues::cbox, "-a \"b c\""s), "-a \"b c\""},
        // A "%c" text that holds "%n" has it filled, as literal text.
        FillCase{"%c", with(posixValues(), &PlaceholderValues::cbox, "-n %n"s), "-n [movie.avi]"},
        // While cbox still holds "%c" the value stays as it was.
        FillCase{"-q %c", with(posixValues(), &PlaceholderValues::cbox, "%c"s), "-q %c"},
        FillCase{"no placeholders, 100% sure", posixValues(), "no placeholders, 100% sure"},
        FillCase{"", posixValues(), ""},
        // A placeholder made of a description "%" and an outside "d" counts, and stays literal.
        FillCase{"%%f", with(posixValues(), &PlaceholderValues::caption, "dir"s), "[/data/ir]"}),
    // Two cases differ only in the values, so the name ends in the case's place in the table.
    [](const auto& info) {
      return caseName({std::string(info.param.value), std::string(info.param.filled)}) + "_" +
             std::to_string(info.index);
    });

TEST(TrackedText, ReplacingMarksByTheReplacedText) {
  TrackedText t = TrackedText("ab"s) + TrackedText("CD"s, true) + TrackedText("ef"s);
  EXPECT_EQ(shown(t), "ab[CD]ef"s);
  TrackedText u = t;
  u.replace(0, 2, TrackedText("x y"s));
  EXPECT_EQ(shown(u), "x y[CD]ef"s);
  u = t;
  u.replace(1, 2, TrackedText("x y"s));  // takes in one literal character
  EXPECT_EQ(shown(u), "a[x yD]ef"s);
  u = t;
  u.replace(5, 1, TrackedText("Z"s, true));
  EXPECT_EQ(shown(u), "ab[CD]e[Z]"s);
}

}  // namespace
