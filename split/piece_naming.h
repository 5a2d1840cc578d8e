// Piece names: the piece number text and a piece's file name.
#pragma once

#include <QString>

namespace tesselon {

namespace naming {

// The decimal digits of `n` with leading zeros to four characters (7 gives "0007"); a number
// of four or more digits is written in full (12345 gives "12345").
QString pieceNumberText(qint64 n);

// The file name of piece `n`: prefix + piece number text + extension, joined as they stand.
QString pieceFileName(const QString& prefix, qint64 n, const QString& extension);

}  // namespace naming

}  // namespace tesselon
