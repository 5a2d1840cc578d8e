// UTF-8 first, Windows-31J as the fallback for text that came from Japanese Windows systems.
#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tesselon {

namespace codepage {
namespace {

constexpr const char* kWindows31J = "windows-31j";

// Byte length of the UTF-8 sequence that starts with `lead`, or 0 when it cannot start one.
int utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Byte length of the Windows-31J character that starts with `lead`.
int windows31JCharacterLength(unsigned char lead) {
  return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 2 : 1;
}

bool isValidUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  return !decoder.hasError();
}

// UTF-8 text with every character kept: QString::fromUtf8 drops a leading byte order mark,
// which would take a character off a name that begins with U+FEFF.
QString decodeUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(bytes);
}

QString decodeWindows31J(QByteArrayView bytes) {
  QStringDecoder decoder(kWindows31J, QStringDecoder::Flag::Stateless);
  return decoder(bytes);
}

// Byte count of the first `count` characters, each character's length found by `lengthOf`;
// -1 when the bytes end first.
template <typename LengthOf>
qsizetype prefixBytes(QByteArrayView bytes, qsizetype count, LengthOf lengthOf) {
  qsizetype at = 0;
  for (qsizetype i = 0; i < count; ++i) {
    if (at >= bytes.size()) return -1;
    int length = lengthOf(static_cast<unsigned char>(bytes[at]));
    if (length == 0) return -2;  // not a lead byte in this encoding
    at += length;
  }
  return at <= bytes.size() ? at : -1;
}

}  // namespace

QByteArray encode(const QString& text) { return text.toUtf8(); }

QString decode(QByteArrayView bytes) {
  return isValidUtf8(bytes) ? decodeUtf8(bytes) : decodeWindows31J(bytes);
}

qsizetype characterCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) ++count;
  }
  return count;
}

std::optional<Prefix> decodePrefix(QByteArrayView bytes, qsizetype count) {
  qsizetype utf8Bytes = prefixBytes(bytes, count, utf8SequenceLength);
  if (utf8Bytes >= 0 && isValidUtf8(bytes.first(utf8Bytes))) {
    return Prefix{decodeUtf8(bytes.first(utf8Bytes)), utf8Bytes};
  }
  qsizetype cp932Bytes = prefixBytes(bytes, count, windows31JCharacterLength);
  if (cp932Bytes < 0) return std::nullopt;
  return Prefix{decodeWindows31J(bytes.first(cp932Bytes)), cp932Bytes};
}

std::optional<QByteArray> encodeWindows31J(const QString& text) {
  QStringEncoder encoder(kWindows31J, QStringEncoder::Flag::Stateless);
  QByteArray bytes = encoder(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> encodeWindows31JExactly(const QString& text) {
  std::optional<QByteArray> bytes = encodeWindows31J(text);
  if (!bytes) return std::nullopt;
  QStringDecoder decoder(kWindows31J, QStringDecoder::Flag::Stateless);
  QString back = decoder(*bytes);
  if (decoder.hasError() || back != text) return std::nullopt;
  return bytes;
}

}  // namespace codepage

}  // namespace tesselon
