// The QString forms of the code page functions, each a conversion around codepage_core.h.
#include "platform/codepage.h"

#include <QStringDecoder>

namespace tesselon {

namespace codepage {
namespace {

std::span<const std::byte> spanOf(QByteArrayView bytes) {
  return std::as_bytes(std::span<const char>(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

// The core's text is valid UTF-8, every character of it kept: QString::fromUtf8 would drop a
// leading byte order mark, which would take a character off a name that begins with U+FEFF.
QString qtText(const std::string& text) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QByteArray qtBytes(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QByteArray> qtBytes(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return qtBytes(*bytes);
}

// `text` as UTF-8 for the core. A lone surrogate has no UTF-8 form; empty then.
std::optional<std::string> utf8Of(const QString& text) {
  if (!text.isValidUtf16()) return std::nullopt;
  return text.toStdString();
}

}  // namespace

QByteArray encode(const QString& text) { return text.toUtf8(); }

QString decode(QByteArrayView bytes) { return qtText(decode(spanOf(bytes))); }

qsizetype characterCount(const QString& text) {
  // toUtf8 writes a lone surrogate as one character, as it counts here.
  const QByteArray utf8 = text.toUtf8();
  return static_cast<qsizetype>(
      characterCount(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

std::optional<Prefix> decodePrefix(QByteArrayView bytes, qsizetype count) {
  std::optional<DecodedPrefix> prefix =
      decodePrefix(spanOf(bytes), static_cast<std::int64_t>(count));
  if (!prefix) return std::nullopt;
  return Prefix{qtText(prefix->text), static_cast<qsizetype>(prefix->byteCount)};
}

std::optional<QByteArray> encodeWindows31J(const QString& text) {
  std::optional<std::string> utf8 = utf8Of(text);
  if (!utf8) return std::nullopt;
  return qtBytes(encodeWindows31J(*utf8));
}

std::optional<QByteArray> encodeWindows31JExactly(const QString& text) {
  std::optional<std::string> utf8 = utf8Of(text);
  if (!utf8) return std::nullopt;
  return qtBytes(encodeWindows31JExactly(*utf8));
}

}  // namespace codepage

}  // namespace tesselon
