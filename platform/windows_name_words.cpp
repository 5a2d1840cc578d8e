// The words for the names Windows refuses.
#include "platform/windows_name_words.h"

#include "words/translation.h"

namespace tesselon {

// Turns the problem that windowsNameProblem finds in a name into a sentence for the user, passed
// through words::text. systemNameRefusal ties the two together, and as the check stops at its
// first finding, a name gets one sentence however many rules it breaks: "a:b?" is told about the
// colon, not the question mark.
std::string windowsNameWords(WindowsNameProblem problem) {
  switch (problem) {
    case WindowsNameProblem::kEmpty:
      return words::text("The name is empty.");
    case WindowsNameProblem::kDotName:
      return words::text("\".\" and \"..\" are no file names.");
    case WindowsNameProblem::kSeparator:
      return words::text("It holds a folder separator (/ or \\).");
    case WindowsNameProblem::kControlCharacter:
      return words::text("It holds a control character (U+0000 to U+001F).");
    case WindowsNameProblem::kStream:
      return words::text("It holds a colon (:), which Windows reads as a drive or a stream.");
    case WindowsNameProblem::kReservedCharacter:
      return words::text("It holds a character that Windows keeps out of names (< > \" | ? *).");
    case WindowsNameProblem::kTrailingDotOrSpace:
      return words::text("It ends in a dot or a space, which Windows takes away.");
    case WindowsNameProblem::kDeviceName:
      return words::text(
          "It is the name of a Windows device (CON, PRN, AUX, NUL, COM1, LPT1, ...), not of a "
          "file.");
  }
  // Reached only with a value outside the enumerators, as each case returns; the caller then gets
  // an empty string.
  return {};
}

std::optional<std::string> systemNameRefusal([[maybe_unused]] std::string_view name) {
#ifdef _WIN32
  if (const std::optional<WindowsNameProblem> problem = windowsNameProblem(name)) {
    return windowsNameWords(*problem);
  }
#endif
  // Without _WIN32 this is the whole body, so even an empty name gets no refusal here.
  return std::nullopt;
}

}  // namespace tesselon
