// The window's reading of the size text, and the command line's reading with units.
#include "split/size_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "words/translation.h"

namespace tesselon {

namespace sizetext {

std::int64_t pieceBytes(std::string_view text) {
  // The largest piece the program takes: far beyond any file, well inside 64 bits.
  constexpr double kLargest = 1e18;
  double bytes = std::nearbyint(numbertext::readNumber(text) * 1000.0);
  if (std::isnan(bytes) || bytes <= 0) {
    throw RuntimeFailure("size", {},
                         words::text("The piece size \"%1\" cannot be used. Type a number "
                                     "above 0, in KB.")
                             .arg(text));
  }
  if (bytes > kLargest) {
    throw RuntimeFailure("size", {}, words::text("The piece size \"%1\" is too large.").arg(text));
  }
  return static_cast<std::int64_t>(bytes);
}

namespace {

// A decimal number as the command line writes it: its significant digits and how many of them
// stand before the decimal point (negative or beyond the digits for a number scaled by its
// exponent).
struct Decimal {
  std::string digits;  // no leading zeros; empty for zero
  std::int64_t point = 0;
};

// The number at the start of `s` from `at` on, leaving `at` after it; nothing when it has no
// digit or an exponent without digits ("1e", "1e+").
std::optional<Decimal> readDecimal(const std::string& s, size_t& at) {
  Decimal d;
  bool anyDigit = false, period = false;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (c == '.' && !period) {
      period = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    if (d.digits.empty() && c == '0') {
      if (period) --d.point;  // a zero right after the point only scales the digits after it
      continue;
    }
    d.digits.push_back(c);
    if (!period) ++d.point;
  }
  if (!anyDigit) return std::nullopt;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    size_t e = at + 1;
    bool negative = false;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) negative = s[e++] == '-';
    const size_t first = e;
    std::int64_t exponent = 0;
    for (; e < s.size() && s[e] >= '0' && s[e] <= '9'; ++e) {
      exponent = std::min<std::int64_t>(exponent * 10 + (s[e] - '0'), 1'000'000);
    }
    if (e == first) return std::nullopt;
    d.point += negative ? -exponent : exponent;
    at = e;
  }
  if (d.digits.empty()) d.point = 0;
  return d;
}

// The factor of a unit, or 0 for a text that is not one.
std::int64_t unitFactor(const std::string& unit) {
  if (unit.empty()) return 1000;
  if (unit == "B" || unit == "b") return 1;
  static const char kLetters[] = "kmgt";
  const char* letter = std::strchr(kLetters, unit[0] | 0x20);
  if (letter == nullptr || *letter == '\0') return 0;
  const std::string rest = unit.substr(1);
  std::int64_t base;
  if (rest.empty() || rest == "B" || rest == "b") {
    base = 1000;
  } else if (rest == "i" || rest == "iB" || rest == "ib") {
    base = 1024;
  } else {
    return 0;
  }
  std::int64_t factor = 1;
  for (const char* l = kLetters; l <= letter; ++l) factor *= base;
  return factor;
}

// The number times `factor`, rounded to the nearest integer (halves to the even one), computed
// exactly on the decimal digits; nothing when it exceeds `limit`.
std::optional<std::int64_t> scaled(const Decimal& d, std::int64_t factor, std::int64_t limit) {
  if (d.digits.empty()) return 0;
  // Long multiplication of the digits by the factor: every digit times at most 1024^4 plus the
  // carry stays far inside 64 bits.
  std::string product;
  std::uint64_t carry = 0;
  for (auto it = d.digits.rbegin(); it != d.digits.rend(); ++it) {
    std::uint64_t v =
        static_cast<std::uint64_t>(*it - '0') * static_cast<std::uint64_t>(factor) + carry;
    product.push_back(static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) product.push_back(static_cast<char>('0' + carry % 10));
  while (product.size() > 1 && product.back() == '0') product.pop_back();
  std::reverse(product.begin(), product.end());
  const std::int64_t point = d.point + static_cast<std::int64_t>(product.size() - d.digits.size());

  constexpr std::int64_t kMostDigits = 18;  // every limit the callers use has fewer digits
  if (point > kMostDigits) return std::nullopt;
  if (point < 0) return 0;  // below 0.1: rounds down to nothing
  const size_t integerDigits = static_cast<size_t>(point);
  std::string integer = product.substr(0, std::min(integerDigits, product.size()));
  integer.append(integerDigits > product.size() ? integerDigits - product.size() : 0, '0');
  const std::string fraction = integerDigits < product.size() ? product.substr(integerDigits) : "";
  std::int64_t whole = 0;
  for (char c : integer) whole = whole * 10 + (c - '0');
  if (!fraction.empty()) {
    const bool aboveHalf =
        fraction[0] > '5' ||
        (fraction[0] == '5' && fraction.find_first_not_of('0', 1) != std::string::npos);
    const bool half = fraction[0] == '5' && !aboveHalf;
    if (aboveHalf || (half && whole % 2 == 1)) ++whole;
  }
  if (whole > limit) return std::nullopt;
  return whole;
}

}  // namespace

std::int64_t commandLineBytes(std::string_view text) {
  auto refuse = [&](const words::Text& message) {
    return RuntimeFailure("size", {}, message.arg(text));
  };
  // Only ASCII can be read: any other character stands as a byte that nothing takes.
  std::string s;
  for (char c : text) s.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '\x01');
  size_t at = 0;
  std::optional<Decimal> number = readDecimal(s, at);
  const std::int64_t factor = number ? unitFactor(s.substr(at)) : 0;
  if (!number || factor == 0) {
    throw refuse(
        words::text("The piece size \"%1\" cannot be read. Give a number and a unit (none for "
                    "KB, B, K, M, G, T, KiB, MiB, GiB, TiB)."));
  }
  std::optional<std::int64_t> bytes = scaled(*number, factor, kLargestCommandLinePiece);
  if (!bytes) throw refuse(words::text("The piece size \"%1\" is too large."));
  if (*bytes <= 0) {
    throw refuse(words::text("The piece size \"%1\" cannot be used. Give 1 byte or more."));
  }
  return *bytes;
}

std::string kilobyteText(std::int64_t bytes) {
  std::string thousandths = std::to_string(bytes % 1000);
  thousandths.insert(0, 3 - std::min<std::size_t>(3, thousandths.size()), '0');
  return std::to_string(bytes / 1000) + '.' + thousandths;
}

}  // namespace sizetext

}  // namespace tesselon
