// Files that a run keeps under hidden names while it works, and the clearing away of those that
// runs which died (killed, or cut off by a power cut) left behind.
//
// A hidden name tells whose it is: "." + the file's own name + "." + the run's process id + "-"
// + a tag of the run's own + "." + its kind ("part": being written; "old": an earlier file moved
// aside). Another run removes such a file once the process that named it no longer runs.
#pragma once

#include <QString>

#include "platform/file_services.h"

namespace tesselon {

namespace runfiles {

// The longest file name, in bytes, that the usual file systems take.
inline constexpr qsizetype kLongestName = 255;

// The hidden name of this run for `name`, with `tag` (digits and "-" only) and `kind` ("part" or
// "old"). A name near the file system's limit is cut to make room; the tag keeps cut names apart.
QString hiddenName(const QString& name, const QString& tag, const char* kind);

// True while the process `pid` runs (or may: one of another user counts as running).
bool processRuns(qint64 pid);

// Deletes the hidden files in `folder` that runs no longer running left there. Best effort:
// what cannot be deleted stays for a later run, and it never throws.
void removeLeftovers(FileServices& files, const QString& folder);

}  // namespace runfiles

}  // namespace tesselon
