// The chained piece header reader.
#include "join/chain_header.h"

#include <cmath>

#include "platform/codepage.h"
#include "split/chained_form.h"
#include "split/size_text.h"

namespace chain {
namespace {

constexpr qint64 kFixedBytes = kMagicSize + kLengthFieldSize;
// The most bytes one character of the name field takes: four in UTF-8, two in Windows-31J.
constexpr qint64 kMostBytesPerCharacter = 4;

}  // namespace

std::optional<PieceKind> kindOf(QByteArrayView magic) {
  if (magic == QByteArrayView(kFirstMagic)) return PieceKind::kFirst;
  if (magic == QByteArrayView(kMiddleMagic)) return PieceKind::kMiddle;
  if (magic == QByteArrayView(kEndMagic)) return PieceKind::kEnd;
  return std::nullopt;
}

// Gives the name's length in characters, not bytes, or nothing unless the text reads as a whole
// number from 0 to kLongestName. Infinities and NaN are turned away before the cast, which would
// be undefined for them; 2.5 fails the floor test.
std::optional<qsizetype> lengthValue(const QString& lengthText) {
  double value = sizetext::readNumber(lengthText);
  if (!std::isfinite(value) || value < 0 || value > kLongestName || std::floor(value) != value) {
    return std::nullopt;
  }
  return static_cast<qsizetype>(value);
}

std::optional<PieceHeader> readHeader(FileServices& files, FileNumber number, qint64 fileLength) {
  // Without this, taking the first kMagicSize bytes below would run past a shorter read.
  if (fileLength < kMagicSize) return std::nullopt;
  files.seek(number, 0);
  QByteArray fixed = files.readBytes(number, std::min(fileLength, kFixedBytes));
  std::optional<PieceKind> kind = kindOf(QByteArrayView(fixed).first(kMagicSize));
  if (!kind || fixed.size() < kFixedBytes) return std::nullopt;

  PieceHeader header;
  header.kind = *kind;
  header.lengthText = QString::fromLatin1(fixed.mid(kMagicSize));
  std::optional<qsizetype> count = lengthValue(header.lengthText);
  if (!count) return std::nullopt;

  // The name field takes between `count` and 4 * `count` bytes; read no more than that.
  qint64 window = std::min(fileLength - kFixedBytes, kMostBytesPerCharacter * *count);
  // The window may reach into the piece's data or be cut by the file's end, so decodePrefix
  // decides where the name stops. For "TSB0009p0002.tsl" and 1000 data bytes, count is 9, the
  // window min(1009, 36) = 36, and headerBytes 7 + 9 = 16.
  QByteArray nameBytes = files.readBytes(number, window);
  std::optional<codepage::Prefix> name = codepage::decodePrefix(nameBytes, *count);
  if (!name) return std::nullopt;
  header.name = name->text;
  header.headerBytes = kFixedBytes + name->byteCount;
  return header;
}

bool isSafeName(const QString& name) {
  if (name.isEmpty() || name == u"."_qs || name == u".."_qs) return false;
  if (name.contains(u'/') || name.contains(u'\\')) return false;
  // Refuses a drive prefix such as "C:", which has no separator for the test above to catch; "1:"
  // passes.
  if (name.size() >= 2 && name[0].isLetter() && name[0].unicode() < 0x80 && name[1] == u':') {
    return false;
  }
  // Control characters are refused anywhere in the name: U+0085 fails, U+00A0 passes.
  for (QChar c : name) {
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) return false;
  }
  return true;
}

}  // namespace chain
