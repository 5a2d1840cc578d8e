// Text::arg held to QString::arg, whose rules it follows (the catalogue's translators write
// QString's placeholders, and the callers still on QString mix the two): the same texts and
// values through both give the same result. Linux only, where Qt is.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "words/text.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;
using words::Text;

namespace {

// One call of arg, made on both types.
struct Call {
  // Names the call in a failure message: number(-7, 4, 10, '0') shows as -7/4/10/0.
  std::string shown;
  // Both functions must make the same call with the same arguments, or the test would compare two
  // different things.
  std::function<Text(const Text&)> onText;
  std::function<QString(const QString&)> onQString;
  // Read from the first call of a sequence, to decide whether a %L pattern is passed over; text,
  // pair and triple leave it false.
  bool isNumber = false;
};

// The functions capture the pointer, not the characters, so `value` must outlive the Call, as the
// string literals used below do.
Call text(const char* value) {
  return {std::string("\"") + value + "\"", [=](const Text& t) { return t.arg(value); },
          [=](const QString& q) { return q.arg(QString::fromUtf8(value)); }};
}

Call number(std::int64_t value, int width = 0, int base = 10, char fill = ' ') {
  return {
      std::to_string(value) + "/" + std::to_string(width) + "/" + std::to_string(base) + "/" + fill,
      [=](const Text& t) { return t.arg(value, width, base, fill); },
      [=](const QString& q) { return q.arg(qint64{value}, width, base, QLatin1Char(fill)); }, true};
}

// Apart from number because a value such as 18446744073709551615 does not fit std::int64_t. A
// failure message shows neither width nor base.
Call unsignedNumber(std::uint64_t value, int width = 0, int base = 10, char fill = ' ') {
  return {std::to_string(value) + "u",
          [=](const Text& t) { return t.arg(value, width, base, fill); },
          [=](const QString& q) { return q.arg(quint64{value}, width, base, QLatin1Char(fill)); },
          true};
}

// std::to_string writes six decimals, so 1e-10 shows as 0.000000g in a failure message; the calls
// themselves get the full value.
Call real(double value, int width = 0, char format = 'g', int precision = -1) {
  return {std::to_string(value) + format,
          [=](const Text& t) { return t.arg(value, width, format, precision); },
          [=](const QString& q) { return q.arg(value, width, format, precision); }, true};
}

// One call with two values, which is not two calls: on "%1 %2", pair("%2", "b") gives "%2 b",
// while text("%2") and then text("b") give "b b", the second call filling both.
Call pair(const char* a, const char* b) {
  return {std::string("(") + a + ", " + b + ")", [=](const Text& t) { return t.arg(a, b); },
          [=](const QString& q) { return q.arg(QString::fromUtf8(a), QString::fromUtf8(b)); }};
}

Call triple(const char* a, const char* b, const char* c) {
  return {std::string("(") + a + ", " + b + ", " + c + ")",
          [=](const Text& t) { return t.arg(a, b, c); },
          [=](const QString& q) {
            return q.arg(QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c));
          }};
}

TEST(TextAsQString, FillsInAsQStringArgDoes) {
  // The number read from a pattern depends on the call: %100 is %10 and a "0" to a single value,
  // but placeholder one hundred to pair and triple. So pair("x", "y") turns "%99 %100 %1" into "y
  // %100 x".
  const std::vector<const char*> patterns = {
      "%1",       "%1 %2",   "%2 %1",         "%1 %1 %2", "%10 %1",     "%9 %10 %11", "%123",
      "%2%1",     "%%1",     "100% %1",       "%L1 %2",   "%",          "%0 %1",      "%00 %01",
      "no holes", "%3 only", "末尾 %1 の %2", "%1%1%1",   "%99 %100 %1"};
  const std::vector<std::vector<Call>> sequences = {
      {text("a")},
      {text("a"), text("b")},
      {text("%1"), text("b")},
      {text("%2"), text("b"), text("c")},
      {text("ファイル"), text("フォルダ")},
      {text(""), text("1"), text("2")},
      {number(7), number(-7, 4, 10, '0')},
      {number(-255, 0, 16), number(8, 0, 8), number(255, -6, 2, '.')},
      {number(5, -3), number(5, 3), number(-5, -3, 10, '0')},
      {unsignedNumber(18446744073709551615ull), unsignedNumber(0xE9, 4, 16, '0')},
      {number(INT64_MIN), number(INT64_MAX, 0, 36)},
      {real(1.5), real(2.0 / 3.0), real(1e6)},
      {real(3.14159, 0, 'f', 2), real(1234.5, 10, 'E', 2), real(0.0001, 0, 'g', 3)},
      {real(-0.5, 8, 'f', 1), real(1e-10), real(123456789.0, 0, 'G', 4)},
      {pair("x", "y")},
      {pair("%2", "b")},
      {triple("a", "b", "c")},
      {pair("a", "b"), text("c")},
  };
  // No expected text is written down: each sequence runs on each pattern, and QString's answer is
  // the measure.
  for (const char* pattern : patterns) {
    for (const std::vector<Call>& sequence : sequences) {
      Text ours(pattern);
      QString theirs = QString::fromUtf8(pattern);
      std::string calls;
      // %L groups a number's digits by the locale in QString; Text leaves them as %1 does (no
      // message writes a number through %L).
      const bool grouped = std::string_view(pattern).find("%L") != std::string_view::npos;
      // Looking at the first call is enough: %L1 is the lowest placeholder of its pattern, so that
      // call fills it.
      if (grouped && sequence.front().isNumber) continue;
      for (const Call& call : sequence) {
        // Each side works on its own last result, so digits or placeholders left by one value are
        // read again by the next call.
        ours = call.onText(ours);
        theirs = call.onQString(theirs);
        calls += ".arg(" + call.shown + ")";
      }
      EXPECT_EQ(ours.str(), theirs.toStdString()) << '"' << pattern << '"' << calls;
    }
  }
}

// Callers still on QString keep working: Text goes where a QString goes, and back.
TEST(TextAsQString, StandsInForAQString) {
  const Text text = Text("%1 と %2").arg(u"名前"_s).arg(QString::number(3));
  const QString asQString = text;
  EXPECT_EQ(asQString, u"名前 と 3"_s);
  EXPECT_EQ(text, u"名前 と 3"_s);
  EXPECT_EQ(u"["_s + text + u"]"_s, u"[名前 と 3]"_s);
  EXPECT_EQ(text.toUtf8(), asQString.toUtf8());
  // A QChar fill takes the overload with four arguments, which hands it on as a char; the zeros
  // then fill "42" up to five characters.
  EXPECT_EQ(Text("%1").arg(42, 5, 10, QChar(u'0')), u"00042"_s);
  // Two QStrings go through the several-values form, where utf8Of turns each into UTF-8.
  EXPECT_EQ(Text("%1, %2").arg(u"a"_s, u"b"_s), u"a, b"_s);
}

}  // namespace
