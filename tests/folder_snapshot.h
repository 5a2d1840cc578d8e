// A record of everything below a folder (kind, bytes, identity, link target), so that a test can
// tell whether a run left what was there before untouched.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

namespace tesselon {

struct SnapshotEntry {
  char kind = '?';     // 'f' file, 'd' folder, 'l' symbolic link
  QByteArray content;  // a file's bytes
  QString linkTarget;  // a link's target, as stored in the link
  dev_t device = 0;
  ino_t inode = 0;  // a replaced file has a new one even when its bytes are the same
  mode_t mode = 0;
};

// Entries by path relative to the folder ("tesselon/file_0001.tsl"), links not followed.
using FolderSnapshot = std::map<QString, SnapshotEntry>;

FolderSnapshot takeSnapshot(const QString& folder);

// What differs between `before` and `after`, one line per difference: entries that went or
// changed (bytes, kind, identity, mode, link target), and entries that are new. New folders are
// not counted when `newFoldersAllowed`. Empty when nothing differs.
QStringList snapshotDifferences(const FolderSnapshot& before, const FolderSnapshot& after,
                                bool newFoldersAllowed);

// Only the entries of `before` that went or changed: the promise that nothing which existed was
// touched, while new entries are allowed.
QStringList changedEntries(const FolderSnapshot& before, const FolderSnapshot& after);

}  // namespace tesselon
