// Fuzz target: the numeric-literal reader of the piece size text, and the piece size built on it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/failure.h"
#include "platform/number_text.h"
#include "split/size_text.h"

using namespace tesselon;

namespace {

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The first byte that is no blank, tab or line feed; 0 when there is none.
char firstNonBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') return c;
  }
  return 0;
}

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = numbertext::readNumber(text);
  const auto detail = [&] { return "text " + shown(text) + " reads " + number(value); };

  // Blanks, tabs and line feeds are skipped wherever they stand (between whole characters: a
  // blank inside a UTF-8 sequence would change the text, not space it).
  for (size_t at = 0; at <= std::min<size_t>(text.size(), 24); ++at) {
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    for (char blank : {' ', '\t', '\n'}) {
      std::string spaced = text;
      spaced.insert(at, 1, blank);
      FUZZ_CHECK(same(numbertext::readNumber(spaced), value),
                 detail() + ", with a blank at " + std::to_string(at));
    }
  }
  // Reading stops at the first character that cannot continue the number.
  FUZZ_CHECK(same(numbertext::readNumber(text + "x"), value), detail() + ", followed by x");
  FUZZ_CHECK(same(numbertext::readNumber(text + "分"), value), detail() + ", followed by 分");

  // A text that does not begin with a number reads as 0.
  const char first = firstNonBlank(text);
  if (first == 0 || std::string_view("+-.0123456789&").find(first) == std::string_view::npos)
    FUZZ_CHECK(value == 0, detail());

  // A sign in front of a number that begins with a digit or a period negates it, or keeps it.
  if (first != 0 && std::string_view(".0123456789").find(first) != std::string_view::npos) {
    FUZZ_CHECK(same(numbertext::readNumber("-" + text), -value), detail() + ", negated");
    FUZZ_CHECK(same(numbertext::readNumber("+" + text), value), detail() + ", with a plus");
  }

  // "&H" and "&O" integers are whole numbers of a 16- or 32-bit signed integer.
  if (first == '&') {
    FUZZ_CHECK(value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0,
               detail());
  }

  // The piece size is that number times 1000, rounded, or a refusal; never anything else.
  try {
    const std::int64_t bytes = sizetext::pieceBytes(std::string_view(text));
    FUZZ_CHECK(bytes >= 1 && bytes <= 1000000000000000000LL,
               detail() + " gives " + std::to_string(bytes));
    FUZZ_CHECK(bytes == static_cast<std::int64_t>(std::nearbyint(value * 1000.0)),
               detail() + " gives " + std::to_string(bytes));
  } catch (const RuntimeFailure& failure) {
    const double bytes = std::nearbyint(value * 1000.0);
    FUZZ_CHECK(std::isnan(bytes) || bytes <= 0 || bytes > 1e18,
               detail() + " refused: " + failure.message());
  }
  return 0;
}
