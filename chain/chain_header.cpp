// The chained piece header reader.
#include "chain/chain_header.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "chain/chain_format.h"
#include "platform/codepage_core.h"
#include "platform/number_text.h"

namespace tesselon {

namespace chain {
namespace {

constexpr std::int64_t kFixedBytes = kMagicSize + kLengthFieldSize;
// The most bytes one character of the name field takes: four in UTF-8, two in Windows-31J.
constexpr std::int64_t kMostBytesPerCharacter = 4;

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isSecondByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool isSingleByte(unsigned char b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }

// The first `count` characters of `bytes` read strictly as Windows-31J: empty when the bytes end
// first or when any of those characters is not a valid Windows-31J character (a byte that no
// character begins with, a lead byte whose second byte cannot follow it, a character the table
// leaves unassigned, which decodes as U+FFFD).
std::optional<NameReading> windows31JReading(std::string_view bytes, std::int64_t count) {
  std::size_t at = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (isLeadByte(lead)) {
      if (at + 1 >= bytes.size()) return std::nullopt;
      if (!isSecondByte(static_cast<unsigned char>(bytes[at + 1]))) return std::nullopt;
      at += 2;
    } else {
      if (!isSingleByte(lead)) return std::nullopt;
      at += 1;
    }
  }
  std::string text = codepage::decodeWindows31J(codepage::bytesOf(bytes.substr(0, at)));
  if (codepage::characterCount(text) != count || text.find("\xEF\xBF\xBD") != std::string::npos) {
    return std::nullopt;
  }
  return NameReading{std::move(text), static_cast<std::int64_t>(at), NameCodePage::kWindows31J};
}

// `bytes` read as Latin-1, in UTF-8: each byte is the code point of its value.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | b >> 6);
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void PieceHeader::takeOtherReading() {
  if (!otherReading) return;
  NameReading current{name, headerBytes, codePage};
  name = otherReading->name;
  headerBytes = otherReading->headerBytes;
  codePage = otherReading->codePage;
  otherReading = current;
}

std::optional<PieceKind> kindOf(std::string_view magic) {
  if (magic == kFirstMagic) return PieceKind::kFirst;
  if (magic == kMiddleMagic) return PieceKind::kMiddle;
  if (magic == kEndMagic) return PieceKind::kEnd;
  return std::nullopt;
}

std::optional<std::int64_t> lengthValue(std::string_view lengthText) {
  const double value = numbertext::readNumber(lengthText);
  if (!std::isfinite(value) || value < 0 || value > kLongestName || std::floor(value) != value) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::optional<PieceHeader> readHeader(FileServices& files, FileNumber number,
                                      std::int64_t fileLength) {
  if (fileLength < kMagicSize) return std::nullopt;
  // One read takes the whole header of every name that is not very long; a longer name field is
  // read on below.
  constexpr std::int64_t kFirstRead = 4096;
  std::string start(static_cast<std::size_t>(std::min(fileLength, kFirstRead)), '\0');
  files.readAt(number, 0, start.data(), static_cast<std::int64_t>(start.size()));
  std::optional<PieceKind> kind = kindOf(std::string_view(start).substr(0, kMagicSize));
  if (!kind || static_cast<std::int64_t>(start.size()) < kFixedBytes) return std::nullopt;

  PieceHeader header;
  header.kind = *kind;
  header.lengthText = latin1ToUtf8(std::string_view(start).substr(kMagicSize, kLengthFieldSize));
  std::optional<std::int64_t> count = lengthValue(header.lengthText);
  if (!count) return std::nullopt;

  // The name field takes between `count` and 4 * `count` bytes; read no more than that.
  const std::int64_t window = std::min(fileLength - kFixedBytes, kMostBytesPerCharacter * *count);
  std::string nameBytes = start.substr(
      kFixedBytes, static_cast<std::size_t>(
                       std::min(window, static_cast<std::int64_t>(start.size()) - kFixedBytes)));
  if (static_cast<std::int64_t>(nameBytes.size()) < window) {
    std::string rest(static_cast<std::size_t>(window) - nameBytes.size(), '\0');
    files.readAt(number, static_cast<std::int64_t>(start.size()), rest.data(),
                 static_cast<std::int64_t>(rest.size()));
    nameBytes += rest;
  }
  std::optional<codepage::DecodedPrefix> name =
      codepage::decodePrefix(codepage::bytesOf(nameBytes), *count);
  if (!name) return std::nullopt;
  header.name = std::move(name->text);
  header.headerBytes = kFixedBytes + name->byteCount;
  // An ASCII name reads the same in both code pages; another one reads as Windows-31J when it is
  // not UTF-8, and may read both ways when it is.
  const std::string_view taken =
      std::string_view(nameBytes).substr(0, static_cast<std::size_t>(name->byteCount));
  if (!isAscii(taken)) {
    // What decodePrefix took as Windows-31J may still be valid UTF-8 of fewer characters.
    if (!codepage::isValidUtf8(codepage::bytesOf(taken)) ||
        codepage::decode(codepage::bytesOf(taken)) != header.name) {
      // Bytes that are neither UTF-8 nor valid Windows-31J name nothing: decoded anyway, they
      // would give a name of replacement characters, which is not the name that was written.
      std::optional<NameReading> strict = windows31JReading(nameBytes, *count);
      if (!strict || strict->name != header.name) return std::nullopt;
      header.codePage = NameCodePage::kWindows31J;
    } else if (std::optional<NameReading> other = windows31JReading(nameBytes, *count);
               other && other->name != header.name) {
      other->headerBytes += kFixedBytes;
      header.otherReading = std::move(*other);
    }
  }
  return header;
}

}  // namespace chain

}  // namespace tesselon
