// The file names that Windows refuses or takes for a device: pure checks of UTF-8 text, the same
// on every system, so that the code that writes a name it was given (a chain header's) can tell
// the user what is wrong with it. Letter case: platform/case_folding.h.
#pragma once

#include <optional>
#include <string_view>

namespace tesselon {

// What makes a name one that Windows cannot hold as a plain file in a folder.
enum class WindowsNameProblem {
  kEmpty,               // no characters at all
  kDotName,             // "." or "..": the folder itself or its parent
  kSeparator,           // "/" or "\" inside: a path, not a name
  kControlCharacter,    // U+0000 to U+001F
  kStream,              // ":": a drive prefix or an alternate data stream ("name:stream")
  kReservedCharacter,   // one of < > " | ? *
  kTrailingDotOrSpace,  // ends in "." or " ", which Windows strips: another file's name
  kDeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also ¹²³), CONIN$, CONOUT$
};

// The first problem of `name` (UTF-8) in the order of the enumeration, or nothing when Windows
// takes it as a plain file name. A device name counts in any letter case, with or without an
// extension, and with spaces before the extension's dot ("con .txt" is CON as well).
std::optional<WindowsNameProblem> windowsNameProblem(std::string_view name);

}  // namespace tesselon
