// UTF-8 first, Windows-31J as the fallback for text that came from Japanese Windows systems.
//
// Windows-31J goes through the system's converter, but what it gives is held to the table that
// pieces have always been read and written with (ICU's "windows-31j", through Qt, until this
// code took its place), since pieces already written rely on it. Where the systems differ from
// that table, this file corrects them; codepage_test.cpp compares every code with ICU's results:
//
// - Three control codes trade places: the bytes 0x1A, 0x1C and 0x7F read as U+001C, U+007F and
//   U+001A (an IBM heritage of ICU's table), where glibc and Windows read each as itself.
// - glibc and Windows write a best-fit substitute for some characters that Windows-31J lacks
//   (U+00A5 as 0x5C, U+203E as 0x7E, U+301C as the bytes of U+FF5E, U+2014, U+2016, U+2212,
//   U+00A2, U+00A3, U+00AC), glibc drops the tag characters U+E0000 to U+E007F, and Wine writes
//   U+0080 and U+F8F0 to U+F8F3 as the bytes 0x80, 0xA0, 0xFD to 0xFF: every such text is
//   refused, as ICU refuses it, because what the system wrote must read back as the text.
// - ICU writes the private-use U+F86F as the bytes of U+2116 (NUMERO SIGN), one way only.
// - Bytes that are not Windows-31J read as ICU reads them (decodeWindows31J in the header says
//   how); the system is only handed whole characters.
#include "platform/codepage_core.h"

#include "platform/codepage_system.h"

namespace tesselon {

namespace codepage {
namespace {

constexpr char32_t kSubstitute = 0x1A;       // a byte that begins no character
constexpr char32_t kReplacement = 0xFFFD;    // a character the table leaves unassigned
constexpr char32_t kOneWayPrivate = 0xF86F;  // written as the bytes of U+2116
constexpr char32_t kNumeroSign = 0x2116;

unsigned char byteAt(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool isSingleByte(unsigned char b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }
bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isSecondByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The character that a code point of the system's table stands for in the table pieces were
// written with, and back.
char32_t asRead(char32_t c) {
  switch (c) {
    case 0x1A:
      return 0x1C;
    case 0x1C:
      return 0x7F;
    case 0x7F:
      return 0x1A;
    default:
      return c;
  }
}
char32_t asWritten(char32_t c) {
  switch (c) {
    case 0x1C:
      return 0x1A;
    case 0x7F:
      return 0x1C;
    case 0x1A:
      return 0x7F;
    default:
      return c;
  }
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the UTF-8 sequence at `at` and its code point; length 0 when it is not valid there.
struct Utf8Char {
  std::size_t length = 0;
  char32_t code = 0;
};
Utf8Char utf8At(std::span<const std::byte> bytes, std::size_t at) {
  const unsigned char lead = byteAt(bytes, at);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    return {};
  }
  if (bytes.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(bytes, at + i);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, code};
}

// The code points of the UTF-8 `text`; empty when it is not valid UTF-8.
std::optional<std::u32string> codePoints(std::string_view text) {
  const std::span<const std::byte> bytes = bytesOf(text);
  std::u32string codes;
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8At(bytes, at);
    if (c.length == 0) return std::nullopt;
    codes += c.code;
    at += c.length;
  }
  return codes;
}

std::string utf8Of(std::u32string_view codes) {
  std::string text;
  for (char32_t c : codes) appendUtf8(text, c);
  return text;
}

// True when `bytes` are whole Windows-31J characters, each of a shape the system is handed.
bool wholeCharacters(std::span<const std::byte> bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const unsigned char b = byteAt(bytes, at);
    if (isSingleByte(b)) continue;
    if (!isLeadByte(b) || at + 1 == bytes.size() || !isSecondByte(byteAt(bytes, at + 1))) {
      return false;
    }
    ++at;
  }
  return true;
}

std::string_view charsOf(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Byte count of the first `count` characters, each character's length found by `lengthOf`;
// -1 when the bytes end first, -2 when a byte begins no character.
template <typename LengthOf>
std::int64_t prefixBytes(std::span<const std::byte> bytes, std::int64_t count, LengthOf lengthOf) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::int64_t at = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (at >= size) return -1;
    const int length = lengthOf(byteAt(bytes, static_cast<std::size_t>(at)));
    if (length == 0) return -2;
    at += length;
  }
  return at <= size ? at : -1;
}

int utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int windows31JCharacterLength(unsigned char lead) { return isLeadByte(lead) ? 2 : 1; }

}  // namespace

std::string encode(std::string_view text) { return std::string(text); }

bool isValidUtf8(std::span<const std::byte> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8At(bytes, at);
    if (c.length == 0) return false;
    at += c.length;
  }
  return true;
}

std::string decode(std::span<const std::byte> bytes) {
  return isValidUtf8(bytes) ? std::string(charsOf(bytes)) : decodeWindows31J(bytes);
}

std::string decodeWindows31J(std::span<const std::byte> bytes) {
  std::string text;
  if (bytes.empty()) return text;
  // Whole characters that the table holds go to the system in one call.
  if (wholeCharacters(bytes)) {
    if (std::optional<std::u32string> codes = system::fromWindows31J(charsOf(bytes))) {
      for (char32_t c : *codes) appendUtf8(text, asRead(c));
      return text;
    }
  }
  // Otherwise character by character, each byte that is not one read as ICU reads it.
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char b = byteAt(bytes, at);
    std::size_t length = 1;
    if (isLeadByte(b)) {
      if (at + 1 == bytes.size()) break;  // a lead byte at the end reads as nothing
      if (isSecondByte(byteAt(bytes, at + 1))) length = 2;
    }
    if (length == 1 && !isSingleByte(b)) {
      appendUtf8(text, kSubstitute);
      at += 1;
      continue;
    }
    std::optional<std::u32string> codes =
        system::fromWindows31J(charsOf(bytes.subspan(at, length)));
    appendUtf8(text, codes && codes->size() == 1 ? asRead(codes->front()) : kReplacement);
    at += length;
  }
  return text;
}

std::int64_t characterCount(std::string_view text) {
  std::int64_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::optional<DecodedPrefix> decodePrefix(std::span<const std::byte> bytes, std::int64_t count) {
  const std::int64_t utf8Bytes = prefixBytes(bytes, count, utf8SequenceLength);
  if (utf8Bytes >= 0) {
    const std::span<const std::byte> taken = bytes.first(static_cast<std::size_t>(utf8Bytes));
    if (isValidUtf8(taken)) return DecodedPrefix{std::string(charsOf(taken)), utf8Bytes};
  }
  const std::int64_t cp932Bytes = prefixBytes(bytes, count, windows31JCharacterLength);
  if (cp932Bytes < 0) return std::nullopt;
  return DecodedPrefix{decodeWindows31J(bytes.first(static_cast<std::size_t>(cp932Bytes))),
                       cp932Bytes};
}

std::optional<std::string> encodeWindows31J(std::string_view text) {
  std::optional<std::u32string> codes = codePoints(text);
  if (!codes) return std::nullopt;
  if (codes->empty()) return std::string();
  std::u32string forSystem;
  for (char32_t& c : *codes) {
    if (c == kOneWayPrivate) c = kNumeroSign;
    forSystem += asWritten(c);
  }
  std::optional<std::string> bytes = system::toWindows31J(forSystem);
  // What the system wrote must read back as what was asked: a best-fit substitute, a dropped
  // character or bytes that are no character refuse the text.
  if (!bytes || decodeWindows31J(bytesOf(*bytes)) != utf8Of(*codes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> encodeWindows31JExactly(std::string_view text) {
  std::optional<std::string> bytes = encodeWindows31J(text);
  if (!bytes || decodeWindows31J(bytesOf(*bytes)) != text) return std::nullopt;
  return bytes;
}

}  // namespace codepage

}  // namespace tesselon
