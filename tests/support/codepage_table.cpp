// The shared table of code page results (codepage_table.h).
#include "tests/support/codepage_table.h"

#include <cstdint>
#include <optional>
#include <random>

#include "platform/codepage_core.h"

namespace tesselon {
namespace {

// Writes what the codepage functions make of a fixed set of inputs as lines of hex, so that the
// tables of two builds can be compared line by line. writeCodepageTable makes the inputs and
// passes most of them to writeEncoding or writeDecoding, which print the input and the results of
// two functions beside it. Hex keeps line breaks and control characters in the data from breaking
// up the lines, and the "." for an empty string keeps its column in place.
std::string hexOf(std::string_view bytes) {  // "." for none
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xC3 is negative and would index before the digits. As
    // unsigned it gives 'C', then '3'.
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex.empty() ? "." : hex;
}

// "-" for a refusal.
std::string hexOf(const std::optional<std::string>& bytes) {
  // Keeps three outcomes apart in a column: "-" for a refusal, "." for an empty result, hex digits
  // for the rest.
  return bytes ? hexOf(std::string_view(*bytes)) : std::string("-");
}

// The lead byte takes the top bits and each byte after it six more. U+3042 takes the three-byte
// branch: 0xE0 | 3, 0x80 | 1, 0x80 | 2, so E3 81 82. Surrogates are not checked for here; the
// caller has to leave them out.
std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

void writeEncoding(std::ostream& out, const char* kind, const std::string& text) {
  out << kind << ' ' << hexOf(std::string_view(text)) << ' '
      << hexOf(codepage::encodeWindows31J(text)) << ' '
      << hexOf(codepage::encodeWindows31JExactly(text)) << '\n';
}

void writeDecoding(std::ostream& out, const char* kind, const std::string& bytes) {
  const std::span<const std::byte> span = codepage::bytesOf(bytes);
  out << kind << ' ' << hexOf(std::string_view(bytes)) << ' '
      << hexOf(std::string_view(codepage::decodeWindows31J(span))) << ' '
      << hexOf(std::string_view(codepage::decode(span))) << '\n';
}

}  // namespace

// Built at the first call and kept, so the reference stays valid. The order of the names is the
// order of their lines in the table, so two tables agree only when made from the same list.
const std::vector<std::string>& codepageNames() {
  static const std::vector<std::string> names = {"ﾃｽﾄ.zip",
                                                 "ｱｲｳｴｵ ｶﾞｷﾞｸﾟ｡｢｣､･ｦﾟ.txt",
                                                 "ﾃｽﾃｽ.zip",
                                                 "ﾃ",
                                                 "ｱ",
                                                 "髙橋.doc",
                                                 "﨑",
                                                 "德",
                                                 "纊褜鍈銈",
                                                 "黑",
                                                 "ⅰⅱⅲ",
                                                 "￢∵",
                                                 "①②③№㈱",
                                                 "\uE000\uE001\uE757",
                                                 "表示.txt",
                                                 "ソフト",
                                                 "能力",
                                                 "予定表",
                                                 "動画 ファイル.avi",
                                                 "テスト_0002.tsl",
                                                 "a～b",
                                                 "a〜b",
                                                 "¥100",
                                                 "‾",
                                                 "—",
                                                 "‖",
                                                 "−",
                                                 "¢£¬",
                                                 "\\~",
                                                 "Müller.txt",
                                                 "😀.avi",
                                                 "한글",
                                                 "\u0080",
                                                 "\uF86F",
                                                 "\uFEFF名前",
                                                 "movie.avi",
                                                 ""};
  return names;
}

// Held as escaped bytes because several entries are not valid UTF-8.
const std::vector<std::string>& codepageNameBytes() {
  static const std::vector<std::string> bytes = {
      "\xC3\xBD\xC4.zip",          // ﾃｽﾄ.zip
      "\xC3\xBD\xC3\xBD.zip",      // ﾃｽﾃｽ.zip, and the UTF-8 "ýý.zip"
      "\x95\x5C\x8E\xA6.txt",      // 表示.txt, a second byte of 0x5C
      "\xED\x40\xEE\xEF\xEE\xF9",  // 纊ⅰ￢ in the NEC-selected IBM rows
      "\xFA\x5C\xFA\x40\xFA\x54",  // the same in the IBM rows
      "\x87\x54\xFA\x4A",          // Ⅰ in the NEC row and the IBM rows
      "\xFB\xFC\x8B\xB4",          // 髙橋
      "\xF0\x40\xF9\xFC",          // the user-defined area, first and last
      "\x81\x60\x81\x5F\x5C\x7E",  // ～＼\~
      "\x85\x40\xEB\x40\xFC\xFC",  // unassigned pairs
      "\x83\x65\x83",              // テ and a lead byte at the end
  };
  return bytes;
}

void writeCodepageTable(std::ostream& out) {
  for (int length = 1; length <= 2; ++length) {
    // The bound is 256 for one byte and 65536 for two. Code 0x835C becomes the bytes 83 5C, the
    // lead byte first.
    for (int code = 0; code < (1 << (8 * length)); ++code) {
      std::string bytes;
      if (length == 2) bytes += static_cast<char>(code >> 8);
      bytes += static_cast<char>(code & 0xFF);
      writeDecoding(out, "D", bytes);
    }
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Beyond the BMP a full walk would add over a million lines, so only the tag characters and
    // the multiples of 251 are taken, the first of them 65762 (U+100E2).
    const bool sampled = c < 0x10000 || (c >= 0xE0000 && c <= 0xE007F) || c % 251 == 0;
    // Surrogates have no UTF-8 form of their own.
    if ((c >= 0xD800 && c <= 0xDFFF) || !sampled) continue;
    writeEncoding(out, "E", utf8Of(c));
  }
  // std::mt19937 gives the same numbers everywhere.
  std::mt19937 random(932);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    // The order of the draws is part of the table: one draw more or less would change the lines
    // after it. The remainder is taken directly because the standard distributions may differ
    // between libraries. Lengths run from 1 to 6.
    const int length = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) bytes += static_cast<char>(random() % 256);
    writeDecoding(out, "S", bytes);
  }
  for (const std::string& name : codepageNames()) {
    writeEncoding(out, "N", name);
    const std::optional<std::string> windows = codepage::encodeWindows31J(name);
    // Each name is read back from its UTF-8 bytes and from its Windows-31J bytes. A refused name
    // gives an empty string for the second, which still gets its R and P lines.
    for (const std::string& bytes : {name, windows.value_or(std::string())}) {
      writeDecoding(out, "R", bytes);
      // With more bytes behind the name, the end of the input no longer marks the end of the name;
      // the character count passed to decodePrefix does.
      const std::string piece = bytes + "data";
      const std::optional<codepage::DecodedPrefix> prefix =
          codepage::decodePrefix(codepage::bytesOf(piece), codepage::characterCount(name));
      out << "P " << hexOf(std::string_view(piece)) << ' ' << codepage::characterCount(name) << ' '
          << (prefix
                  ? hexOf(std::string_view(prefix->text)) + ' ' + std::to_string(prefix->byteCount)
                  : "-")
          << '\n';
    }
  }
  for (const std::string& bytes : codepageNameBytes()) writeDecoding(out, "B", bytes);
}

}  // namespace tesselon
