// The chained piece header reader.
#include "chain/chain_header.h"

#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "chain/chain_format.h"
#include "platform/codepage.h"
#include "platform/number_text.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

constexpr qint64 kFixedBytes = kMagicSize + kLengthFieldSize;
// The most bytes one character of the name field takes: four in UTF-8, two in Windows-31J.
constexpr qint64 kMostBytesPerCharacter = 4;

// The first `count` characters of `bytes` read strictly as Windows-31J: empty when the bytes end
// first or when any of those characters is not a valid Windows-31J character.
std::optional<NameReading> windows31JReading(QByteArrayView bytes, qsizetype count) {
  qsizetype at = 0;
  for (qsizetype i = 0; i < count; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    at += (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
  }
  if (at > bytes.size()) return std::nullopt;
  QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes.first(at));
  // Every Windows-31J character is one UTF-16 unit; an invalid sequence decodes as U+FFFD.
  if (decoder.hasError() || text.size() != count || text.contains(QChar::ReplacementCharacter)) {
    return std::nullopt;
  }
  return NameReading{text, at, NameCodePage::kWindows31J};
}

bool isAscii(QByteArrayView bytes) {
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

std::optional<PieceKind> kindOf(QByteArrayView magic) {
  if (magic == QByteArrayView(kFirstMagic)) return PieceKind::kFirst;
  if (magic == QByteArrayView(kMiddleMagic)) return PieceKind::kMiddle;
  if (magic == QByteArrayView(kEndMagic)) return PieceKind::kEnd;
  return std::nullopt;
}

std::optional<qsizetype> lengthValue(const QString& lengthText) {
  double value = numbertext::readNumber(lengthText);
  if (!std::isfinite(value) || value < 0 || value > kLongestName || std::floor(value) != value) {
    return std::nullopt;
  }
  return static_cast<qsizetype>(value);
}

std::optional<PieceHeader> readHeader(FileServices& files, FileNumber number, qint64 fileLength) {
  if (fileLength < kMagicSize) return std::nullopt;
  // One read takes the whole header of every name that is not very long; a longer name field is
  // read on below.
  constexpr qint64 kFirstRead = 4096;
  QByteArray start(std::min(fileLength, kFirstRead), Qt::Uninitialized);
  files.readAt(number, 0, start.data(), start.size());
  std::optional<PieceKind> kind = kindOf(QByteArrayView(start).first(kMagicSize));
  if (!kind || start.size() < kFixedBytes) return std::nullopt;
  const QByteArray fixed = start.first(kFixedBytes);

  PieceHeader header;
  header.kind = *kind;
  header.lengthText = QString::fromLatin1(fixed.mid(kMagicSize));
  std::optional<qsizetype> count = lengthValue(header.lengthText);
  if (!count) return std::nullopt;

  // The name field takes between `count` and 4 * `count` bytes; read no more than that.
  qint64 window = std::min(fileLength - kFixedBytes, kMostBytesPerCharacter * *count);
  QByteArray nameBytes = start.sliced(kFixedBytes, std::min(window, start.size() - kFixedBytes));
  if (nameBytes.size() < window) {
    QByteArray rest(window - nameBytes.size(), Qt::Uninitialized);
    files.readAt(number, start.size(), rest.data(), rest.size());
    nameBytes += rest;
  }
  std::optional<codepage::Prefix> name = codepage::decodePrefix(nameBytes, *count);
  if (!name) return std::nullopt;
  header.name = name->text;
  header.headerBytes = kFixedBytes + name->byteCount;
  // An ASCII name reads the same in both code pages; another one reads as Windows-31J when it is
  // not UTF-8, and may read both ways when it is.
  const QByteArrayView taken = QByteArrayView(nameBytes).first(name->byteCount);
  if (!isAscii(taken)) {
    // What decodePrefix took as Windows-31J may still be valid UTF-8 of fewer characters.
    if (!taken.isValidUtf8() || codepage::decode(taken) != header.name) {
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
