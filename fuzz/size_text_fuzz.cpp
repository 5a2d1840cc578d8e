// Fuzz target: the numeric-literal reader of the piece size text, and the piece size built on it.
#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/failure.h"
#include "platform/number_text.h"
#include "split/size_text.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

QString firstNonBlank(const QString& text) {
  for (QChar c : text) {
    if (c != u' ' && c != u'\t' && c != u'\n') return QString(c);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const double value = numbertext::readNumber(text);
  const auto detail = [&] {
    return u"text "_s + shown(text) + u" reads "_s + QString::number(value, 'g', 17);
  };

  // Blanks, tabs and line feeds are skipped wherever they stand.
  for (qsizetype at = 0; at <= std::min<qsizetype>(text.size(), 24); ++at) {
    for (QChar blank : {u' ', u'\t', u'\n'}) {
      QString spaced = text;
      spaced.insert(at, blank);
      FUZZ_CHECK(same(numbertext::readNumber(spaced), value),
                 detail() + u", with a blank at "_s + QString::number(at));
    }
  }
  // Reading stops at the first character that cannot continue the number.
  FUZZ_CHECK(same(numbertext::readNumber(text + u"x"_s), value), detail() + u", followed by x"_s);
  FUZZ_CHECK(same(numbertext::readNumber(text + u"分"_s), value), detail() + u", followed by 分"_s);

  // A text that does not begin with a number reads as 0.
  const QString first = firstNonBlank(text);
  if (first.isEmpty() || !u"+-.0123456789&"_s.contains(first)) FUZZ_CHECK(value == 0, detail());

  // A sign in front of a number that begins with a digit or a period negates it, or keeps it.
  if (!first.isEmpty() && u".0123456789"_s.contains(first)) {
    FUZZ_CHECK(same(numbertext::readNumber(u"-"_s + text), -value), detail() + u", negated"_s);
    FUZZ_CHECK(same(numbertext::readNumber(u"+"_s + text), value), detail() + u", with a plus"_s);
  }

  // "&H" and "&O" integers are whole numbers of a 16- or 32-bit signed integer.
  if (first == u"&"_s) {
    FUZZ_CHECK(value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0,
               detail());
  }

  // The piece size is that number times 1000, rounded, or a refusal; never anything else.
  try {
    qint64 bytes = sizetext::pieceBytes(text);
    FUZZ_CHECK(bytes >= 1 && bytes <= 1000000000000000000LL,
               detail() + u" gives "_s + QString::number(bytes));
    FUZZ_CHECK(bytes == static_cast<qint64>(std::nearbyint(value * 1000.0)),
               detail() + u" gives "_s + QString::number(bytes));
  } catch (const RuntimeFailure& failure) {
    double bytes = std::nearbyint(value * 1000.0);
    FUZZ_CHECK(std::isnan(bytes) || bytes <= 0 || bytes > 1e18,
               detail() + u" refused: "_s + failure.message());
  }
  return 0;
}
