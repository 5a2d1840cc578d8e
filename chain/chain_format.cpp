// The chained piece format's headers.
#include "chain/chain_format.h"

#include <algorithm>

#include "platform/codepage.h"

namespace tesselon {

namespace chain {
namespace {

// True when `bytes`, followed by some data, could be read as `count` UTF-8 characters: a reader
// that tries UTF-8 first (as this program's does) could then take another name from them.
// Errs towards true where the data could complete a sequence that the bytes begin.
bool couldReadAsUtf8(QByteArrayView bytes, qsizetype count) {
  qsizetype at = 0;
  for (qsizetype i = 0; i < count; ++i) {
    if (at >= bytes.size()) return true;  // the data could hold the rest
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const qsizetype length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    if (length == 0) return false;
    const qsizetype end = std::min(at + length, bytes.size());
    for (qsizetype j = at + 1; j < end; ++j) {
      if ((static_cast<unsigned char>(bytes[j]) & 0xC0) != 0x80) return false;
    }
    if (at + length > bytes.size()) return true;
    if (!bytes.sliced(at, length).isValidUtf8()) return false;  // overlong, surrogate, too high
    at += length;
  }
  return true;
}

bool isAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

bool windows31JSuits(const QString& name) {
  if (isAscii(name)) return true;
  std::optional<QByteArray> windows = codepage::encodeWindows31JExactly(name);
  return windows && !couldReadAsUtf8(*windows, codepage::characterCount(name));
}

QString lengthField(qsizetype count) { return QString::number(count).rightJustified(4, u'0'); }

QByteArray header(const char* magic, const QString& name, bool windows31J) {
  const QByteArray field = windows31J && !isAscii(name) && windows31JSuits(name)
                               ? *codepage::encodeWindows31JExactly(name)
                               : codepage::encode(name);
  return QByteArray(magic) + lengthField(codepage::characterCount(name)).toLatin1() + field;
}

QByteArray header(const char* magic, const QString& name) {
  return header(magic, name, windows31JSuits(name));
}

}  // namespace chain

}  // namespace tesselon
