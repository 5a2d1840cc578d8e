// The backward scan that finds the folder and the base name of a path.
//
// The scan looks at most 255 characters back from the end of the path for the last separator.
// Texts count characters (UTF-16 code units), as the window's texts do.
#pragma once

#include <QString>
#include <optional>

namespace pathscan {

struct Scan {
  QString last;  // the last text the scan stored (the tail it stopped on, or the last 255)
  int k = 0;     // the length of that tail when it begins with the separator, else 0
};

// Scans `path` for the last `separator` within 255 characters of its end.
Scan scanBack(const QString& path, QChar separator);

// The text up to and including the last separator; the whole path when none was found.
QString folderPart(const QString& path, QChar separator);

// The text after the last separator; empty when the scan found no separator (the caller then
// reports the failure and keeps `Scan::last`).
std::optional<QString> namePart(const QString& path, QChar separator);

}  // namespace pathscan
