// The backward scan that finds the folder and the base name of a path for the window's
// pathname and basefilename.
//
// The scan looks at most 255 characters back from the end of the path for the last separator.
// Texts count characters (UTF-16 code units), as the window's texts do. Everywhere else the
// folder of a path is paths::folderOf (platform/paths.h), which looks any distance back; the
// window keeps this bounded scan because its procedures are defined by it.
#pragma once

#include <QString>
#include <optional>

namespace tesselon {

namespace pathscan {

struct Scan {
  QString last;  // the last text the scan stored (the tail it stopped on, or the last 255)
  int k = 0;     // the length of that tail when it begins with the separator, else 0
  // The first (length − k + 1) characters: the text up to and including the last separator,
  // the whole path when none was found (k = 0). What pathname stores.
  QString folder;
  // The last (k − 1) characters: the text after the last separator; nothing when the scan
  // found no separator (basefilename then reports the failure and keeps `last`).
  std::optional<QString> name;
};

// Scans `path` for the last `separator` within 255 characters of its end.
Scan scanBack(const QString& path, QChar separator);

}  // namespace pathscan

}  // namespace tesselon
