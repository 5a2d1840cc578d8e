// The filling in of a message's placeholders, as QString::arg does it.
#include "words/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace tesselon {

namespace words {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A placeholder of a text: where it stands, how long it is, and its number.
struct Placeholder {
  std::size_t at = 0;
  std::size_t length = 0;
  int number = 0;
};

// The placeholder at `at` (a '%'), if one begins there: '%', an optional 'L', then digits.
// QString::arg reads one or two digits (so %10 is placeholder ten, %123 is placeholder twelve
// and a "3"); its several-values form reads every digit, up to the number 999.
std::optional<Placeholder> placeholderAt(std::string_view text, std::size_t at, bool manyDigits) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == 'L') ++i;
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  int number = text[i++] - '0';
  if (manyDigits) {
    while (i < text.size() && isDigit(text[i])) {
      number = number * 10 + (text[i++] - '0');
      if (number > 999) return std::nullopt;
    }
  } else if (i < text.size() && isDigit(text[i])) {
    number = number * 10 + (text[i++] - '0');
  }
  return Placeholder{at, i - at, number};
}

// The placeholders of `text`, left to right.
std::vector<Placeholder> placeholdersOf(std::string_view text, bool manyDigits) {
  std::vector<Placeholder> found;
  std::size_t i = 0;
  while ((i = text.find('%', i)) != std::string_view::npos) {
    if (auto p = placeholderAt(text, i, manyDigits)) {
      found.push_back(*p);
      i += p->length;
    } else {
      ++i;
    }
  }
  return found;
}

// The characters of UTF-8 `text`: its bytes that do not continue a character.
std::size_t charactersOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// `value` padded with `fill` to `width` characters: on the left for a positive width, on the
// right for a negative one.
std::string padded(std::string_view value, int width, char fill) {
  const std::size_t wanted =
      static_cast<std::size_t>(width < 0 ? -static_cast<long>(width) : width);
  const std::size_t have = charactersOf(value);
  if (have >= wanted) return std::string(value);
  const std::string padding(wanted - have, fill);
  return width > 0 ? padding + std::string(value) : std::string(value) + padding;
}

template <typename Unsigned>
std::string digitsOf(Unsigned value, int base) {
  if (base < 2 || base > 36) base = 10;
  char buffer[72];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  return std::string(buffer, result.ptr);
}

}  // namespace

namespace detail {

std::string integerText(long long value, int base) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  std::string digits = digitsOf(magnitude, base);
  if (value < 0) digits.insert(digits.begin(), '-');
  return digits;
}

std::string integerText(unsigned long long value, int base) { return digitsOf(value, base); }

}  // namespace detail

Text Text::arg(std::string_view value, int width, char fill) const {
  const std::vector<Placeholder> all = placeholdersOf(utf8_, false);
  if (all.empty()) return *this;
  const int lowest =
      std::min_element(all.begin(), all.end(), [](const Placeholder& a, const Placeholder& b) {
        return a.number < b.number;
      })->number;
  const std::string shown = padded(value, width, fill);
  std::string out;
  std::size_t from = 0;
  for (const Placeholder& p : all) {
    if (p.number != lowest) continue;
    out.append(utf8_, from, p.at - from);
    out += shown;
    from = p.at + p.length;
  }
  out.append(utf8_, from);
  return Text(std::move(out));
}

Text Text::number(std::string digits, int width, char fill) const {
  // Zeros go between the sign and the digits, as QString::arg puts them.
  if (fill == '0' && width > 0) {
    const bool negative = !digits.empty() && digits[0] == '-';
    const std::size_t wanted = static_cast<std::size_t>(width);
    if (digits.size() < wanted) digits.insert(negative ? 1 : 0, wanted - digits.size(), '0');
  }
  return arg(std::string_view(digits), width, fill);
}

Text Text::arg(double value, int width, char format, int precision, char fill) const {
  const bool upper = format == 'E' || format == 'G';
  const char lower = upper ? static_cast<char>(format + ('a' - 'A')) : format;
  const std::chars_format form = lower == 'e'   ? std::chars_format::scientific
                                 : lower == 'f' ? std::chars_format::fixed
                                                : std::chars_format::general;
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, form, precision < 0 ? 6 : precision);
  std::string digits(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (upper) {
    for (char& c : digits) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
  }
  return number(std::move(digits), width, fill);
}

Text Text::multiArg(const std::string* values, std::size_t count) const {
  const std::vector<Placeholder> all = placeholdersOf(utf8_, true);
  // The numbers that stand in the text, lowest first: the i-th of them takes values[i].
  std::vector<int> numbers;
  for (const Placeholder& p : all) numbers.push_back(p.number);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.size() > count) numbers.resize(count);
  std::string out;
  std::size_t from = 0;
  for (const Placeholder& p : all) {
    const auto taken = std::lower_bound(numbers.begin(), numbers.end(), p.number);
    if (taken == numbers.end() || *taken != p.number) continue;
    out.append(utf8_, from, p.at - from);
    out += values[taken - numbers.begin()];
    from = p.at + p.length;
  }
  out.append(utf8_, from);
  return Text(std::move(out));
}

}  // namespace words

}  // namespace tesselon
