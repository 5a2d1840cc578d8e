// The backward scan of pathname and basefilename.
#include "app/path_helpers.h"

namespace tesselon {

namespace pathscan {

Scan scanBack(const QString& path, QChar separator) {
  Scan scan;
  scan.k = 0;
  for (int n = 0; n <= 255; ++n) {
    scan.last = path.right(n);
    if (!scan.last.isEmpty() && scan.last[0] == separator) {
      scan.k = n;
      break;
    }
  }
  // With k = 0 the count L + 1 exceeds the text: the whole path.
  scan.folder = path.left(path.size() - scan.k + 1);
  if (scan.k > 0) scan.name = path.right(scan.k - 1);
  return scan;
}

}  // namespace pathscan

}  // namespace tesselon
