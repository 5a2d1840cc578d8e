// The strict chain reader of the tests.
#include "tests/chain_reading.h"

#include <QFile>
#include <QSet>
#include <algorithm>

#include "platform/codepage.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

PieceReader piecesInFolder(const QString& folder) {
  return [folder](const QString& name) -> std::optional<QByteArray> {
    QFile file(folder + u"/"_s + name);
    if (!file.exists()) return std::nullopt;
    // A piece that is there but cannot be read gives no bytes, so no chain reads through it.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
  };
}

namespace {

// A name the writer may put in a name field: not empty, "." or "..", no folder separator, no
// drive ("C:"), no control character.
bool isPlainName(const QString& name) {
  if (name.isEmpty() || name == u"."_s || name == u".."_s) return false;
  if (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 0x80 && name[0].isLetter()) {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](QChar c) {
    return c == u'/' || c == u'\\' || c.unicode() < 0x20 ||
           (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
  });
}

}  // namespace

std::optional<ChainContents> followChain(const PieceReader& readPiece, const QString& first,
                                         QString* why) {
  auto refuse = [why](const QString& reason) -> std::optional<ChainContents> {
    if (why) *why = reason;
    return std::nullopt;
  };
  ChainContents chain;
  QSet<QString> seen;
  QString name = first;
  for (;;) {
    if (seen.contains(name)) return refuse(name + u": met twice"_s);
    seen.insert(name);
    std::optional<QByteArray> bytes = readPiece(name);
    if (!bytes) return refuse(name + u": missing"_s);
    if (bytes->size() < 7) return refuse(name + u": shorter than a header"_s);
    QByteArray magic = bytes->left(3);
    const char* expected = chain.pieceNames.isEmpty() ? "TSB" : nullptr;
    if (expected && magic != expected) return refuse(name + u": does not begin with TSB"_s);
    if (!expected && magic != "TSL" && magic != "TSE") return refuse(name + u": bad magic"_s);
    QByteArray field = bytes->mid(3, 4);
    qsizetype count = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return refuse(name + u": length field is not four digits"_s);
      count = count * 10 + (c - '0');
    }
    std::optional<codepage::Prefix> text =
        codepage::decodePrefix(QByteArrayView(*bytes).sliced(7), count);
    if (!text) return refuse(name + u": name field runs past the piece"_s);
    // The writer writes plain file names only; a name field that is not one in this reading is
    // not one of its chains (the joiner may read it in another code page).
    if (!isPlainName(text->text)) return refuse(name + u": a name field that is no plain name"_s);
    chain.pieceNames.append(name);
    chain.pieceData.append(bytes->sliced(7 + text->byteCount));
    chain.data += chain.pieceData.last();
    if (magic == "TSE") {
      if (chain.pieceNames.size() < 2) return refuse(name + u": a chain of one piece"_s);
      chain.baseName = text->text;
      return chain;
    }
    name = text->text;
  }
}

}  // namespace tesselon
