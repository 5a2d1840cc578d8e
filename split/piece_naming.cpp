// Piece names.
#include "split/piece_naming.h"

namespace tesselon {

namespace naming {

QString pieceNumberText(qint64 n) { return QString::number(n).rightJustified(4, u'0'); }

QString pieceFileName(const QString& prefix, qint64 n, const QString& extension) {
  return prefix + pieceNumberText(n) + extension;
}

}  // namespace naming

}  // namespace tesselon
