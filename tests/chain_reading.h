// A strict reader of chains as this program's writer makes them, kept apart from the joiner so
// that tests and fuzz targets can check the writer (and the joiner) against it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tesselon {

struct ChainContents {
  QByteArray data;              // the data parts of every piece, in chain order
  QString baseName;             // the end piece's name field
  QStringList pieceNames;       // the pieces followed, first to end
  QList<QByteArray> pieceData;  // each piece's data part, in the same order
};

// The bytes of the piece file `name` in the chain's folder, or nullopt when there is none.
using PieceReader = std::function<std::optional<QByteArray>(const QString& name)>;

// Reads pieces from the real folder `folder`: a missing file gives nullopt.
PieceReader piecesInFolder(const QString& folder);

// Follows the chain from the piece `first` by the names in the headers: "TSB" first, "TSL" in
// the middle, "TSE" at the end, four digits of length field, a name field of that many
// characters. Returns nullopt, with the reason in `why`, for a missing piece, a header that is
// not so, a name that is no plain file name (empty, "." or "..", with a folder, a drive or a
// control character in it), or a name met twice.
std::optional<ChainContents> followChain(const PieceReader& readPiece, const QString& first,
                                         QString* why = nullptr);

}  // namespace tesselon
