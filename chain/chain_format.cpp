// The chained piece format's headers.
#include "chain/chain_format.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "platform/codepage_core.h"

namespace tesselon {

namespace chain {
namespace {

// True when `bytes`, followed by some data, could be read as `count` UTF-8 characters: a reader
// that tries UTF-8 first (as this program's does) could then take another name from them.
// Errs towards true where the data could complete a sequence that the bytes begin.
bool couldReadAsUtf8(std::string_view bytes, std::int64_t count) {
  std::size_t at = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (at >= bytes.size()) return true;  // the data could hold the rest
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) return false;
    const std::size_t end = std::min(at + length, bytes.size());
    for (std::size_t j = at + 1; j < end; ++j) {
      if ((static_cast<unsigned char>(bytes[j]) & 0xC0) != 0x80) return false;
    }
    if (at + length > bytes.size()) return true;
    // Overlong, a surrogate, beyond U+10FFFF.
    if (!codepage::isValidUtf8(codepage::bytesOf(bytes.substr(at, length)))) return false;
    at += length;
  }
  return true;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool windows31JSuits(std::string_view name) {
  if (isAscii(name)) return true;
  std::optional<std::string> windows = codepage::encodeWindows31JExactly(name);
  return windows && !couldReadAsUtf8(*windows, codepage::characterCount(name));
}

std::string lengthField(std::int64_t count) {
  std::string digits = std::to_string(count);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

std::string header(const char* magic, std::string_view name, bool windows31J) {
  const std::string field = windows31J && !isAscii(name) && windows31JSuits(name)
                                ? *codepage::encodeWindows31JExactly(name)
                                : codepage::encode(name);
  return magic + lengthField(codepage::characterCount(name)) + field;
}

std::string header(const char* magic, std::string_view name) {
  return header(magic, name, windows31JSuits(name));
}

}  // namespace chain

}  // namespace tesselon
