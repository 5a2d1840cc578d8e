// Placeholder filling: order, first occurrence only, and which characters come from outside.
#include "plugins/placeholders.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

PlaceholderValues windowsValues() {
  return {uR"(D:\data\movie.avi)"_s, uR"(D:\data)"_s, u"fast"_s, u"movie.avi"_s, u'\\'};
}

PlaceholderValues posixValues() {
  return {u"/data/movie.avi"_s, u"/data"_s, u"fast"_s, u"movie.avi"_s, u'/'};
}

// The text with its literal characters in [ ].
QString shown(const TrackedText& t) {
  QString out;
  bool inside = false;
  for (qsizetype i = 0; i < t.text().size(); ++i) {
    if (t.literal()[i] != inside) {
      out += inside ? u']' : u'[';
      inside = t.literal()[i];
    }
    out += t.text()[i];
  }
  if (inside) out += u']';
  return out;
}

struct FillCase {
  const char16_t* value;
  PlaceholderValues values;
  const char16_t* filled;  // literal characters in [ ]
};

class FillPlaceholders : public testing::TestWithParam<FillCase> {};

TEST_P(FillPlaceholders, ReplacesFirstOccurrencesInOrder) {
  const FillCase& c = GetParam();
  TrackedText got = fillPlaceholders(TrackedText(QString::fromUtf16(c.value)), c.values);
  EXPECT_EQ(shown(got), QString::fromUtf16(c.filled));
  EXPECT_EQ(got.literal().size(), got.text().size());
}

PlaceholderValues with(PlaceholderValues v, QString PlaceholderValues::*field, QString text) {
  v.*field = std::move(text);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FillPlaceholders,
    testing::Values(
        // The worked example's values, in both path forms.
        FillCase{u"-m %c", windowsValues(), u"-m fast"},
        FillCase{u"-o %d%n.pak", windowsValues(), uR"(-o [D:\data\movie.avi].pak)"},
        FillCase{u"%f", windowsValues(), uR"([D:\data\movie.avi])"},
        FillCase{u"-o %d%n.pak", posixValues(), u"-o [/data/movie.avi].pak"},
        // Only the first occurrence of each.
        FillCase{u"%f %f", posixValues(), u"[/data/movie.avi] %f"},
        FillCase{u"%n%n%d%d", posixValues(), u"[movie.avi]%n[/data/]%d"},
        // "%d" ends in exactly one separator.
        FillCase{u"%d", with(windowsValues(), &PlaceholderValues::area, uR"(D:\)"_s), uR"([D:\])"},
        FillCase{u"%d", with(windowsValues(), &PlaceholderValues::area, u""_s), uR"([\])"},
        FillCase{u"%d", with(posixValues(), &PlaceholderValues::area, u"/"_s), u"[/]"},
        FillCase{u"%d", with(posixValues(), &PlaceholderValues::area, u""_s), u"[/]"},
        FillCase{u"%d", with(posixValues(), &PlaceholderValues::area, u"/data/"_s), u"[/data/]"},
        // Before any selection the caption is the window's own.
        FillCase{u"%f", with(posixValues(), &PlaceholderValues::caption, u"Tesselon＋"_s),
                 u"[Tesselon＋]"},
        // A placeholder brought in by "%f" is the first of its kind; what replaces it stays
        // literal, "%c" included, since it stands inside the file's path.
        FillCase{u"%f %d", with(posixValues(), &PlaceholderValues::caption, u"/x/%d%c%n"_s),
                 u"[/x//data/fastmovie.avi] %d"},
        // The user's own "%c" text is not marked.
        FillCase{u"%c", with(posixValues(), &PlaceholderValues::cbox, u"-a \"b c\""_s),
                 u"-a \"b c\""},
        // A "%c" text that holds "%n" has it filled, as literal text.
        FillCase{u"%c", with(posixValues(), &PlaceholderValues::cbox, u"-n %n"_s),
                 u"-n [movie.avi]"},
        // While cbox still holds "%c" the value stays as it was.
        FillCase{u"-q %c", with(posixValues(), &PlaceholderValues::cbox, u"%c"_s), u"-q %c"},
        FillCase{u"no placeholders, 100% sure", posixValues(), u"no placeholders, 100% sure"},
        FillCase{u"", posixValues(), u""},
        // A placeholder made of a description "%" and an outside "d" counts, and stays literal.
        FillCase{u"%%f", with(posixValues(), &PlaceholderValues::caption, u"dir"_s),
                 u"[/data/ir]"}),
    // Two cases differ only in the values, so the name ends in the case's place in the table.
    [](const auto& info) {
      return caseName(
                 {QString::fromUtf16(info.param.value), QString::fromUtf16(info.param.filled)}) +
             "_" + std::to_string(info.index);
    });

TEST(TrackedText, ReplacingMarksByTheReplacedText) {
  TrackedText t = TrackedText(u"ab"_s) + TrackedText(u"CD"_s, true) + TrackedText(u"ef"_s);
  EXPECT_EQ(shown(t), u"ab[CD]ef"_s);
  TrackedText u = t;
  u.replace(0, 2, TrackedText(u"x y"_s));
  EXPECT_EQ(shown(u), u"x y[CD]ef"_s);
  u = t;
  u.replace(1, 2, TrackedText(u"x y"_s));  // takes in one literal character
  EXPECT_EQ(shown(u), u"a[x yD]ef"_s);
  u = t;
  u.replace(5, 1, TrackedText(u"Z"_s, true));
  EXPECT_EQ(shown(u), u"ab[CD]e[Z]"_s);
}

}  // namespace
