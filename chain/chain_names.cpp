// The rule for the names in a chain's headers.
#include "chain/chain_names.h"

#include <cstdint>

#include "chain/chain_format.h"
#include "platform/codepage_core.h"
#include "platform/windows_name_words.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// `c` as four (or more) upper-case hexadecimal digits.
std::string hex(char32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (; c != 0 || digits.size() < 4; c >>= 4) digits.insert(digits.begin(), kDigits[c & 0xF]);
  return digits;
}

// The code point that starts `text` at `at`, and moves `at` past it; U+FFFD for a byte that
// begins no valid UTF-8 sequence (then `at` moves by that one byte), as a decoder shows it.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size() ||
      !codepage::isValidUtf8(codepage::bytesOf(text.substr(at, length)))) {
    ++at;
    return kReplacement;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return c;
}

// `c` case-folded as far as a name of ASCII letters can meet it: ASCII upper case, and U+017F
// (LATIN SMALL LETTER LONG S), whose case folding is "s".
char32_t foldedForTempName(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x17F) return 's';
  return c;
}

// True when `name` is kTempName in any letter case.
bool isTempName(std::string_view name) {
  const std::string_view temp = kTempName;
  std::size_t at = 0;
  for (char t : temp) {
    if (at >= name.size()) return false;
    if (foldedForTempName(nextCharacter(name, at)) != foldedForTempName(char32_t(t))) return false;
  }
  return at == name.size();
}

}  // namespace

std::optional<std::string> nameRefusal(std::string_view name) {
  // MERGE: words::text(...) gives a words::Text, which converts to std::string itself; the
  // .toStdString() calls go then.
  if (name.empty()) return words::text("The name is empty.").toStdString();
  if (name == "." || name == "..") {
    return words::text("\".\" and \"..\" are no file names.").toStdString();
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return words::text("It holds a folder separator (/ or \\).").toStdString();
  }
  const auto isAsciiLetter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
    return words::text("It begins with a drive name (such as C:).").toStdString();
  }
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = nextCharacter(name, at);
    if (isControl(c)) {
      return words::text("It holds a control character (a line end, a tab, ...; U+%1).")
          .arg(hex(c).c_str())
          .toStdString();
    }
    if (c == kReplacement) {
      return words::text("It holds bytes that cannot be read as characters (U+FFFD).")
          .toStdString();
    }
  }
  if (codepage::characterCount(name) > kLongestName) {
    return words::text("It is too long (%1 characters at most).").arg(kLongestName).toStdString();
  }
  if (isTempName(name)) {
    return words::text("It is the name of the join's temporary file (%1).")
        .arg(kTempName)
        .toStdString();
  }
  // What this system cannot hold besides: on Windows a device (CON, NUL, ...), "name.", "a:b".
  if (std::optional<std::string> why = systemNameRefusal(std::string(name))) return why;
  return std::nullopt;
}

bool isSafeName(std::string_view name) { return !nameRefusal(name); }

std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    const char32_t c = nextCharacter(name, at);
    if (isControl(c) || c == kReplacement) {
      shown += "<U+" + hex(c) + ">";
    } else {
      shown += name.substr(start, at - start);
    }
  }
  return shown;
}

}  // namespace chain

}  // namespace tesselon
