// The numeric-literal reader of the window's number texts.
#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tesselon {

namespace numbertext {
namespace {

// The text without the blanks, tabs and line feeds that the reader skips wherever they stand.
std::string squeezed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    // Anything outside ASCII cannot continue a number; it ends the reading like any other.
    out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '\x01');
  }
  return out;
}

// "&H" / "&O" integers take the width of the smallest integer type that holds their digits
// (16 or 32 bits), so "&HFFFF" is -1 as the original platform reads it.
double radixInteger(const std::string& s, size_t at, int radix) {
  unsigned long long value = 0;
  int digits = 0;
  for (; at < s.size(); ++at) {
    int d;
    char c = s[at];
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      d = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    if (d >= radix) break;
    value = value * radix + d;
    ++digits;
    if (value > 0xFFFFFFFFull) return 0;  // overflow: no integer of that width
  }
  if (digits == 0) return 0;
  if (value <= 0xFFFF) return value > 0x7FFF ? static_cast<double>(value) - 65536.0 : value;
  return value > 0x7FFFFFFF ? static_cast<double>(value) - 4294967296.0 : value;
}

}  // namespace

double readNumber(std::string_view text) {
  const std::string s = squeezed(text);
  if (s.size() >= 2 && s[0] == '&') {
    char kind = s[1] | 0x20;
    if (kind == 'h') return radixInteger(s, 2, 16);
    if (kind == 'o') return radixInteger(s, 2, 8);
    return 0;
  }
  size_t at = 0;
  std::string literal;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) literal.push_back(s[at++]);
  bool digits = false, period = false;
  for (; at < s.size(); ++at) {
    char c = s[at];
    if (c >= '0' && c <= '9') {
      literal.push_back(c);
      digits = true;
    } else if (c == '.' && !period) {
      literal.push_back(c);
      period = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // An exponent counts only when digits follow it (after an optional sign).
  if (at < s.size() && ((s[at] | 0x20) == 'e' || (s[at] | 0x20) == 'd')) {
    size_t e = at + 1;
    std::string exponent = "e";
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) exponent.push_back(s[e++]);
    size_t first = e;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') exponent.push_back(s[e++]);
    if (e > first) literal += exponent;
  }
  // from_chars reads the period as the decimal separator in every locale; strtod would follow
  // LC_NUMERIC, which QCoreApplication sets from the user's environment (1.44 would read as 1).
  if (literal[0] == '+') literal.erase(0, 1);  // from_chars takes no plus sign
  double value = 0;
  auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too small reads as 0, too large as infinity (refused by pieceBytes as too large).
    bool negative = literal[0] == '-';
    bool tiny = literal.find("e-") != std::string::npos;
    return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  return error == std::errc() ? value : 0.0;
}

}  // namespace numbertext

}  // namespace tesselon
