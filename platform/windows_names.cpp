// Windows's rules for file names, on UTF-8 text.
#include "platform/windows_names.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace tesselon {

namespace {

// A byte's value as an unsigned number.
unsigned byteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The ASCII capital of `c`; other bytes as they are.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsAsciiIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (asciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Whether `stem` (a name up to its first dot, trailing spaces taken off) is a device's name.
bool isDeviceStem(std::string_view stem) {
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalsAsciiIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!equalsAsciiIgnoringCase(port, "COM") && !equalsAsciiIgnoringCase(port, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // The superscript digits one, two and three of Latin-1, which Windows reads as 1, 2 and 3.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The next code point of `text` from `at`, which it moves past it. A byte that does not begin a
// well-formed UTF-8 sequence stands for itself above the code points (0x110000 + byte), so that
// it matches only the same byte.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const unsigned lead = byteAt(text, at);
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  std::uint32_t value = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0x110000 + lead;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned next = byteAt(text, at + i);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0x110000 + lead;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += length;
  return value;
}

// The capital that the file systems' case tables give `c`, for the letters listed in the header.
std::uint32_t capital(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs of a capital and its small letter (the dotted and dotless i, kra,
  // the apostrophe n and the long s have no pair).
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c & ~1u;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
  // Greek.
  if (c == 0x3C2) return 0x3A3;  // the final sigma
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c >= 0x3CD && c <= 0x3CE) return c - 63;
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  // The full-width Latin letters of East Asian text.
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

}  // namespace

std::optional<WindowsNameProblem> windowsNameProblem(std::string_view name) {
  if (name.empty()) return WindowsNameProblem::kEmpty;
  if (name == "." || name == "..") return WindowsNameProblem::kDotName;
  static constexpr std::array<std::pair<std::string_view, WindowsNameProblem>, 3> kCharacterRules{{
      {"/\\", WindowsNameProblem::kSeparator},
      {std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12"
                        "\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x00",
                        32),
       WindowsNameProblem::kControlCharacter},
      {":", WindowsNameProblem::kStream},
  }};
  for (const auto& [characters, problem] : kCharacterRules) {
    if (name.find_first_of(characters) != std::string_view::npos) return problem;
  }
  if (name.find_first_of("<>\"|?*") != std::string_view::npos) {
    return WindowsNameProblem::kReservedCharacter;
  }
  if (name.back() == '.' || name.back() == ' ') return WindowsNameProblem::kTrailingDotOrSpace;
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (isDeviceStem(stem)) return WindowsNameProblem::kDeviceName;
  return std::nullopt;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t atA = 0, atB = 0;
  while (atA < a.size() && atB < b.size()) {
    if (capital(nextCodePoint(a, atA)) != capital(nextCodePoint(b, atB))) return false;
  }
  return atA == a.size() && atB == b.size();
}

}  // namespace tesselon
