// Iterative "*" / "?" matching with one backtrack point, letter case ignored.
#include "platform/wildcard.h"

#include <cstddef>
#include <string>

#include "platform/case_folding.h"

namespace tesselon {

namespace {

// `text` as UTF-16 units (the header says how bytes that are not UTF-8 read).
std::u16string unitsOf(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and code points beyond U+10FFFF are no characters.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      length = 0;
    }
    if (length == 0) {
      // A byte on its own: a unit that only this byte gives (as Python's surrogateescape does).
      units.push_back(static_cast<char16_t>(0xDC00 + lead));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return units;
}

}  // namespace

bool wildcardMatch(std::string_view patternText, std::string_view nameText) {
  const std::u16string pattern = unitsOf(patternText);
  const std::u16string name = unitsOf(nameText);
  std::size_t p = 0, n = 0, starN = 0;
  std::ptrdiff_t starP = -1;
  // Unit by unit: a surrogate folds to itself, so letters beyond the Basic Multilingual Plane
  // keep their case, as the header says.
  auto same = [](char16_t a, char16_t b) { return casefold::folded(a) == casefold::folded(b); };
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == u'?' || (pattern[p] != u'*' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = static_cast<std::ptrdiff_t>(p++);
      starN = n;
    } else if (starP >= 0) {
      p = static_cast<std::size_t>(starP) + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace tesselon
