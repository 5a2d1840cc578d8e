// The 8-bit text code page of piece headers, description files and restore scripts, on standard
// types: text is UTF-8 in a std::string, bytes are a std::span<const std::byte> on the way in and
// a std::string on the way out.
//
// Text is written as UTF-8. Bytes read back that are not valid UTF-8 are taken as Windows-31J
// (CP932), the code page of the Japanese Windows systems most existing pieces and description
// files come from. Windows-31J goes through the system's own converter (iconv on Linux, code page
// 932 on Windows, platform/codepage_system.h), corrected where the system's table differs from
// the one this program has always read and written its pieces with (codepage_core.cpp says where),
// so that a piece reads the same on every system and on every release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tesselon {

namespace codepage {

// The bytes that stand for `text` in a header or description file: the UTF-8 text itself.
std::string encode(std::string_view text);

// `bytes` as text: UTF-8 when they are valid UTF-8 (a leading byte order mark kept as a
// character), Windows-31J otherwise.
std::string decode(std::span<const std::byte> bytes);

// `bytes` as Windows-31J text, whatever they hold. A byte that no Windows-31J character begins
// with, and a lead byte whose second byte cannot follow it, read as U+001A (the second byte is
// then read on its own); two bytes of a character that Windows-31J leaves unassigned read as
// U+FFFD; a lead byte at the very end is dropped.
std::string decodeWindows31J(std::span<const std::byte> bytes);

// True when `bytes` are UTF-8 by RFC 3629: no overlong form, no surrogate, nothing beyond
// U+10FFFF, no sequence cut short.
bool isValidUtf8(std::span<const std::byte> bytes);

// The number of characters (Unicode code points) of the UTF-8 `text`: what a header's length
// field counts.
std::int64_t characterCount(std::string_view text);

// The first `count` characters of `bytes` and the number of bytes they take. UTF-8 is tried
// first and Windows-31J when the bytes of those characters are not valid UTF-8. Empty when
// `bytes` end before `count` characters.
struct DecodedPrefix {
  std::string text;
  std::int64_t byteCount = 0;
};
std::optional<DecodedPrefix> decodePrefix(std::span<const std::byte> bytes, std::int64_t count);

// `text` (UTF-8) in Windows-31J, or empty when a character of it has no Windows-31J form (or
// `text` is not valid UTF-8). A best-fit substitute is no form: U+301C (WAVE DASH), which some
// systems write as the bytes of U+FF5E (FULLWIDTH TILDE), and U+00A5 (YEN SIGN), which they
// write as 0x5C, are refused.
std::optional<std::string> encodeWindows31J(std::string_view text);

// `text` in Windows-31J when those bytes read back as `text` exactly; empty otherwise (a
// character without a Windows-31J form, or one that comes back as another: the private-use
// U+F86F is written as the bytes of U+2116).
std::optional<std::string> encodeWindows31JExactly(std::string_view text);

// `bytes` seen as a byte span, for the callers that hold them in a string.
inline std::span<const std::byte> bytesOf(std::string_view bytes) {
  return std::as_bytes(std::span<const char>(bytes.data(), bytes.size()));
}

}  // namespace codepage

}  // namespace tesselon
