// Windows's rules for file names, on UTF-8 text.
#include "platform/windows_names.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace tesselon {

namespace {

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

}  // namespace tesselon
