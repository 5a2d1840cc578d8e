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
    // The writer never writes a control character into a name; a name field that holds one in
    // this reading is not one of its chains (the joiner may read it in another code page).
    if (std::any_of(text->text.begin(), text->text.end(), [](QChar c) {
          return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
        })) {
      return refuse(name + u": a name field with a control character"_s);
    }
    chain.pieceNames.append(name);
    chain.pieceData.append(bytes->sliced(7 + text->byteCount));
    chain.data += chain.pieceData.last();
    if (magic == "TSE") {
      if (chain.pieceNames.size() < 2) return refuse(name + u": a chain of one piece"_s);
      chain.baseName = text->text;
      return chain;
    }
    if (text->text.contains(u'/') || text->text.contains(u'\\') || text->text.isEmpty()) {
      return refuse(name + u": next name is not a plain file name"_s);
    }
    name = text->text;
  }
}

}  // namespace tesselon
