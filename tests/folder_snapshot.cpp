// Folder snapshots for the promises of the forced-fault, full-disk and planted-link tests.
#include "tests/folder_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Adds everything below one folder to `out`, calling itself for each subfolder. `relative` is
// empty for the root and becomes the prefix of the keys further down. A folder that cannot be
// opened adds nothing below it.
void walk(const QByteArray& root, const QString& relative, FolderSnapshot& out) {
  QByteArray folder = relative.isEmpty() ? root : root + '/' + QFile::encodeName(relative);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
  if (!dir) return;
  while (dirent* e = ::readdir(dir.get())) {
    QByteArray name = e->d_name;
    if (name == "." || name == "..") continue;
    QString rel =
        relative.isEmpty() ? QFile::decodeName(name) : relative + u'/' + QFile::decodeName(name);
    QByteArray full = folder + '/' + name;
    struct stat st;
    // lstat describes a link itself and not what it points to. An entry that is gone by now is
    // skipped.
    if (::lstat(full.constData(), &st) != 0) continue;
    SnapshotEntry entry;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.mode = st.st_mode;
    if (S_ISLNK(st.st_mode)) {
      entry.kind = 'l';
      QByteArray target(4096, '\0');
      ssize_t n = ::readlink(full.constData(), target.data(), target.size());
      // readlink writes no ending zero, so the buffer is cut to the length it returned, or to
      // nothing when it failed.
      entry.linkTarget = QFile::decodeName(target.left(n < 0 ? 0 : n));
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = 'd';
    } else {
      entry.kind = 'f';
      QFile f(QFile::decodeName(full));
      if (f.open(QIODevice::ReadOnly)) entry.content = f.readAll();
    }
    out[rel] = entry;
    // A link to a folder has the kind 'l', so the walk never goes through it and cannot run in a
    // circle.
    if (entry.kind == 'd') walk(root, rel, out);
  }
}

QString describe(const SnapshotEntry& e) {
  switch (e.kind) {
    case 'f':
      return u"file of %1 bytes"_s.arg(e.content.size());
    case 'd':
      return u"folder"_s;
    case 'l':
      return u"link to "_s + e.linkTarget;
  }
  return u"?"_s;
}

}  // namespace

// The folder itself gets no entry, only what is below it.
FolderSnapshot takeSnapshot(const QString& folder) {
  FolderSnapshot snapshot;
  walk(QFile::encodeName(folder), {}, snapshot);
  return snapshot;
}

// Each entry gives at most one line, for the first difference found: a file replaced by one with
// other bytes is reported as replaced, not as changed bytes.
QStringList changedEntries(const FolderSnapshot& before, const FolderSnapshot& after) {
  QStringList differences;
  for (const auto& [path, was] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      differences.append(path + u": gone (was "_s + describe(was) + u")"_s);
      continue;
    }
    const SnapshotEntry& now = it->second;
    if (now.kind != was.kind) {
      // Past this test both kinds are equal, so the fields that a kind does not use are empty on
      // both sides and compare equal.
      differences.append(path + u": was "_s + describe(was) + u", is "_s + describe(now));
    } else if (now.device != was.device || now.inode != was.inode) {
      // An inode number is unique only within its device, so both are compared.
      differences.append(path + u": replaced by another "_s + describe(now));
    } else if (now.content != was.content) {
      differences.append(path + u": bytes changed"_s);
    } else if (now.linkTarget != was.linkTarget) {
      differences.append(path + u": link target changed"_s);
    } else if (now.kind == 'f' && now.mode != was.mode) {
      // Only a file's mode counts; a folder or link with another mode gives no line.
      differences.append(path + u": mode changed"_s);
    }
  }
  return differences;
}

QStringList snapshotDifferences(const FolderSnapshot& before, const FolderSnapshot& after,
                                bool newFoldersAllowed) {
  QStringList differences = changedEntries(before, after);
  for (const auto& [path, now] : after) {
    if (before.contains(path)) continue;
    // This lets through the folder alone. With a new "a" holding "a/b", "a" is passed over but the
    // file "a/b" has its own entry and is still reported.
    if (newFoldersAllowed && now.kind == 'd') continue;
    differences.append(path + u": new "_s + describe(now));
  }
  return differences;
}

}  // namespace tesselon
