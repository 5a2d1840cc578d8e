// Tests of Text, the message words::text() gives: its placeholders filled in by QString::arg's
// rules, numbers written as QString::arg writes them, and its UTF-8 handed on as it is.
#include "words/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/language_kept.h"
#include "words/translation.h"

using namespace tesselon;
using words::Text;

namespace {

// One row of a table. `fill` is a function rather than a value so that a row can choose the
// overload of arg and chain as many calls as it needs.
struct ArgCase {
  const char* name;
  const char* pattern;
  std::function<Text(const Text&)> fill;
  const char* expected;
};

TEST(Text, FillsTheLowestPlaceholderFirst) {
  // A few rows traced. In "%%1" the first percent sign has no digit after it, so it stays and the
  // result is "%x". 日本 is six bytes but two characters, so a width of 4 adds two blanks, not none.
  // "%3:%1:%2" takes a const char*, a std::string and a Text in one call; sorted by number, %1
  // gets "a", %2 "b" and %3 "c", hence "c:a:b". The char row must come out as the letters, not as
  // their character codes.
  const ArgCase cases[] = {
      {"in order", "%1 then %2", [](const Text& t) { return t.arg("a").arg("b"); }, "a then b"},
      {"out of order", "%2 before %1", [](const Text& t) { return t.arg("a").arg("b"); },
       "b before a"},
      {"one placeholder twice", "%1, %1 and %2", [](const Text& t) { return t.arg("x").arg("y"); },
       "x, x and y"},
      {"nine", "%9 %8 %7 %6 %5 %4 %3 %2 %1",
       [](const Text& t) {
         // Each call fills the lowest number left, so the first value lands at the end, in %1. The
         // blanks between placeholders keep a filled-in digit from joining the number before it.
         return t.arg("1").arg("2").arg("3").arg("4").arg("5").arg("6").arg("7").arg("8").arg("9");
       },
       "9 8 7 6 5 4 3 2 1"},
      // A digit a value leaves after a placeholder joins it, as in QString::arg: %2 and the 1
      // put in for %1 make %21.
      {"a digit after a placeholder", "%2%1", [](const Text& t) { return t.arg("1"); }, "%21"},
      {"a digit after a placeholder, filled", "%2%1",
       [](const Text& t) { return t.arg("1").arg("x"); }, "x"},
      {"%10 is ten, not %1 and a 0", "%10 and %1", [](const Text& t) { return t.arg("one"); },
       "%10 and one"},
      {"%10 after %9", "%10 %9", [](const Text& t) { return t.arg("nine").arg("ten"); },
       "ten nine"},
      {"a third digit stays text", "%123", [](const Text& t) { return t.arg("twelve"); },
       "twelve3"},
      {"the lowest that stands in the text", "only %2", [](const Text& t) { return t.arg("x"); },
       "only x"},
      {"no placeholder left", "nothing to fill", [](const Text& t) { return t.arg("x"); },
       "nothing to fill"},
      {"one placeholder, two values", "%1 alone", [](const Text& t) { return t.arg("a").arg("b"); },
       "a alone"},
      {"a lone percent sign", "100% of %1 and 5%", [](const Text& t) { return t.arg("it"); },
       "100% of it and 5%"},
      {"a percent sign before one", "%%1", [](const Text& t) { return t.arg("x"); }, "%x"},
      {"the locale form %L1", "%L1 and %2", [](const Text& t) { return t.arg("a").arg("b"); },
       "a and b"},
      // One call does not read its value for placeholders; the next call reads the whole text,
      // as QString::arg does.
      {"a value holding %1", "%1 and %2", [](const Text& t) { return t.arg("%1"); }, "%1 and %2"},
      {"a value holding %2", "[%1] [%2]", [](const Text& t) { return t.arg("%2"); }, "[%2] [%2]"},
      {"several values in one pass", "%1 and %2", [](const Text& t) { return t.arg("%2", "b"); },
       "%2 and b"},
      {"several values, out of order", "%3:%1:%2",
       [](const Text& t) { return t.arg("a", std::string("b"), Text("c")); }, "c:a:b"},
      {"several values, fewer than placeholders", "%1 %2 %3",
       [](const Text& t) { return t.arg("a", "b"); }, "a b %3"},
      {"several values, more than placeholders", "%1",
       [](const Text& t) { return t.arg("a", "b"); }, "a"},
      {"Japanese values", "%1 を %2 に保存しました",
       [](const Text& t) { return t.arg("ファイル.bin").arg(std::string_view("フォルダ")); },
       "ファイル.bin を フォルダ に保存しました"},
      {"a Japanese text", "ファイル %1 の %2 バイト目",
       [](const Text& t) { return t.arg("a.bin").arg(12); }, "ファイル a.bin の 12 バイト目"},
      {"a width counts characters", "[%1]", [](const Text& t) { return t.arg("日本", 4); },
       "[  日本]"},
      {"a negative width pads on the right", "[%1]",
       [](const Text& t) { return t.arg("ab", -4, '.'); }, "[ab..]"},
      {"a value longer than its width", "[%1]", [](const Text& t) { return t.arg("abcdef", 3); },
       "[abcdef]"},
      {"an empty value", "a%1b", [](const Text& t) { return t.arg(""); }, "ab"},
      {"a character", "%1%2", [](const Text& t) { return t.arg('x').arg('y'); }, "xy"},
  };
  for (const ArgCase& c : cases) {
    // str() on the returned temporary moves the string out, so the comparison does not refer into
    // a Text that is gone.
    EXPECT_EQ(c.fill(Text(c.pattern)).str(), c.expected) << c.name;
  }
}

TEST(Text, WritesNumbersAsQStringArgDoes) {
  // A few rows traced. The smallest int64 has no positive counterpart in its type, so its
  // magnitude must be taken as unsigned. For -7 with zeros to width 4, two zeros go in after the
  // sign, giving "-007", and the padding that follows has nothing to add; with blanks the sign
  // stays by the digit. -255 in base 16 is a sign and a magnitude, "-ff", not a bit pattern. With
  // 'g' and six digits, 1e6 has an exponent of 6, not below the precision, so it turns to "1e+06".
  // 'E' is written as 'e' and then raised to upper case.
  const ArgCase cases[] = {
      {"int", "%1", [](const Text& t) { return t.arg(42); }, "42"},
      {"negative", "%1", [](const Text& t) { return t.arg(-7); }, "-7"},
      {"zero", "%1", [](const Text& t) { return t.arg(0); }, "0"},
      {"unsigned", "%1", [](const Text& t) { return t.arg(4000000000u); }, "4000000000"},
      {"int64 largest", "%1",
       [](const Text& t) { return t.arg(std::numeric_limits<std::int64_t>::max()); },
       "9223372036854775807"},
      {"int64 smallest", "%1",
       [](const Text& t) { return t.arg(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"uint64 largest", "%1",
       [](const Text& t) { return t.arg(std::numeric_limits<std::uint64_t>::max()); },
       "18446744073709551615"},
      {"long long and size_t", "%1 of %2",
       [](const Text& t) { return t.arg(3LL).arg(std::size_t{9}); }, "3 of 9"},
      {"zeros to a width", "%1", [](const Text& t) { return t.arg(7, 4, 10, '0'); }, "0007"},
      {"zeros after the sign", "%1", [](const Text& t) { return t.arg(-7, 4, 10, '0'); }, "-007"},
      {"blanks to a width", "%1", [](const Text& t) { return t.arg(-7, 4); }, "  -7"},
      {"on the left", "%1|", [](const Text& t) { return t.arg(5, -3); }, "5  |"},
      {"hexadecimal, lower case", "%1",
       [](const Text& t) { return t.arg(static_cast<unsigned>(0xBEEF), 4, 16, '0'); }, "beef"},
      {"hexadecimal padded", "U+%1",
       [](const Text& t) { return t.arg(static_cast<unsigned>(0xE9), 4, 16, '0'); }, "U+00e9"},
      {"octal", "%1", [](const Text& t) { return t.arg(8, 0, 8); }, "10"},
      {"negative in another base", "%1", [](const Text& t) { return t.arg(-255, 0, 16); }, "-ff"},
      {"double", "%1", [](const Text& t) { return t.arg(1.5); }, "1.5"},
      {"double, six digits", "%1", [](const Text& t) { return t.arg(2.0 / 3.0); }, "0.666667"},
      {"double, large", "%1", [](const Text& t) { return t.arg(1e6); }, "1e+06"},
      {"double, fixed", "%1", [](const Text& t) { return t.arg(3.14159, 0, 'f', 2); }, "3.14"},
      {"double, exponent", "%1", [](const Text& t) { return t.arg(1234.5, 0, 'E', 2); },
       "1.23E+03"},
  };
  for (const ArgCase& c : cases) {
    EXPECT_EQ(c.fill(Text(c.pattern)).str(), c.expected) << c.name;
  }
}

TEST(Text, HandsOnItsUtf8) {
  const Text text = Text("名前: %1").arg("a.bin");
  // Binds to the string inside `text` without a copy, so it is good only while `text` lives.
  const std::string& held = text;
  EXPECT_EQ(held, "名前: a.bin");
  EXPECT_EQ(text.str(), held);
  EXPECT_EQ(text.toStdString(), held);
  EXPECT_EQ(std::string(text.c_str()), held);
  // Here the conversion copies, so `copied` can change on its own. Starting, assigning and
  // appending also check that Text's two conversions, to std::string and to std::string_view,
  // leave these uses unambiguous to the compiler.
  std::string copied = Text("x%1").arg(1);
  EXPECT_EQ(copied, "x1");
  copied = Text("y");
  EXPECT_EQ(copied, "y");
  copied += Text("z");
  EXPECT_EQ(copied, "yz");
  const auto sizeOf = [](std::string_view view) { return view.size(); };
  // The temporary Text lives until the call returns, which is as long as the view is used. The
  // size is in bytes, six for these two characters.
  EXPECT_EQ(sizeOf(Text("名前")), std::string("名前").size());
  std::ostringstream out;
  out << text;
  EXPECT_EQ(out.str(), held);
  // Read from the left, each + yields a Text, so a const char*, a std::string and a Text can
  // follow in turn and str() is there at the end. The next line starts with a const char* instead,
  // which needs the overload with the Text on the right.
  EXPECT_EQ((Text("a") + " " + std::string("b") + Text("c")).str(), "a bc");
  EXPECT_EQ(("(" + Text("d") + ")").str(), "(d)");
  EXPECT_TRUE(Text().empty());
  EXPECT_TRUE(Text("").isEmpty());
  EXPECT_FALSE(text.empty());
}

TEST(Text, PluralFormsTakeTheirCount) {
  // Made before the first change of language and alive until after the last one, as the test
  // switches to English and then to Japanese.
  LanguageKept kept;
  // An ASSERT, since without the language in use the texts below would be held to the wrong
  // expectations.
  ASSERT_TRUE(words::useLanguage(words::Language::English));
  // Only "piece" changes with the count; "bytes" is the same in both forms, hence "1 bytes". The
  // -1 row expects the singular: converted straight to the unsigned count that a plural rule
  // takes, -1 would be a huge number and get the plural.
  const struct {
    long long count;
    const char* expected;
  } english[] = {{0, "0 bytes (0 pieces)"},
                 {1, "1 bytes (1 piece)"},
                 {2, "2 bytes (2 pieces)"},
                 {-1, "-1 bytes (-1 piece)"},
                 {1000000, "1000000 bytes (1000000 pieces)"}};
  for (const auto& c : english) {
    // The count given to text() chooses the form but fills nothing in; the two arg calls put the
    // number into %1 and then %2.
    EXPECT_EQ(words::text("%1 bytes (%2 piece)", "%1 bytes (%2 pieces)", c.count)
                  .arg(c.count)
                  .arg(c.count)
                  .str(),
              c.expected)
        << c.count;
  }
  // Japanese has one form for every count.
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  // The bytes are ten times the count so that swapped placeholders would show: a count of 2 must
  // give 20 バイト and 2 個. At 0 the two are equal and only the form is checked.
  for (long long count : {0LL, 1LL, 2LL, 1000000LL}) {
    const std::string n = std::to_string(count);
    EXPECT_EQ(words::text("%1 bytes (%2 piece)", "%1 bytes (%2 pieces)", count)
                  .arg(std::int64_t{count * 10})
                  .arg(count)
                  .str(),
              std::to_string(count * 10) + " バイト (" + n + " 個)")
        << count;
  }
}

}  // namespace
