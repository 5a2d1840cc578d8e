// The backward scan of pathname and basefilename.
#include "app/path_helpers.h"

namespace pathscan {

Scan scanBack(const QString& path, QChar separator) {
  Scan scan;
  for (int n = 0; n <= 255; ++n) {
    scan.last = path.right(n);
    if (!scan.last.isEmpty() && scan.last[0] == separator) {
      scan.k = n;
      return scan;
    }
  }
  scan.k = 0;
  return scan;
}

QString folderPart(const QString& path, QChar separator) {
  Scan scan = scanBack(path, separator);
  // With k = 0 the count L + 1 exceeds the text: the whole path.
  return path.left(path.size() - scan.k + 1);
}

std::optional<QString> namePart(const QString& path, QChar separator) {
  Scan scan = scanBack(path, separator);
  if (scan.k == 0) return std::nullopt;
  return path.right(scan.k - 1);
}

}  // namespace pathscan
