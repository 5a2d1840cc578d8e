// Piece names.
#include "split/piece_naming.h"

#include <charconv>

namespace tesselon {

namespace naming {

// Formats the number with std::to_chars and pads it; a file name sets that text between prefix and
// extension.
std::string pieceNumberText(std::int64_t n) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, n);
  std::string text(digits, end.ptr);
  // The unsigned subtraction would wrap for longer texts without this test.
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

std::string pieceFileName(const std::string& prefix, std::int64_t n, const std::string& extension) {
  return prefix + pieceNumberText(n) + extension;
}

}  // namespace naming

}  // namespace tesselon
