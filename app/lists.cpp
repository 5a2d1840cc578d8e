// The selection lists on Qt item views, and the system's drives.
#include "app/lists.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStorageInfo>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// A path beginning with two separators names a folder on another machine (\\server\share, or
// file://server/share as a dropped URL gives it on POSIX).
bool isNetworkPath(const QString& path) {
#ifdef _WIN32
  // Either separator counts in both places, so a mixed pair such as \/ is a network path as well.
  return path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') &&
         (path[1] == u'\\' || path[1] == u'/');
#else
  return path.startsWith(u"//"_s);
#endif
}

// `folder` as the lists give it (absolute, clean, native separators), or the failure that says
// why it cannot be shown.
QString showableFolder(const QString& folder) {
  // Every refusal carries the folder as the caller gave it, not the cleaned form.
  auto refuse = [&](const QString& reason) { return RuntimeFailure(u"folder"_s, folder, reason); };
  if (folder.isEmpty()) throw refuse(FolderList::tr("フォルダーが指定されていません。"));
#ifndef _WIN32
  // Checked before the file system is asked, since many POSIX systems read //server/share as the
  // local /server/share and could show the wrong folder.
  if (isNetworkPath(folder))
    throw refuse(FolderList::tr("ネットワーク上のフォルダーは表示できません。"));
#endif
  QFileInfo info(folder);
  // The checks run from general to specific, so the reason given is the first that applies; a
  // missing folder would fail the later ones too.
  if (!info.exists()) throw refuse(FolderList::tr("フォルダーが見つかりません。"));
  if (!info.isDir()) throw refuse(FolderList::tr("フォルダーではありません。"));
  if (!info.isReadable()) throw refuse(FolderList::tr("フォルダーを読めません。"));
  // Made absolute first and cleaned afterwards, which resolves "sub/.." and removes final
  // separators.
  return QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
}

// The folder that holds `folder` (native form); a root is its own parent.
QString parentOf(const QString& folder) {
  // Works on the text alone, so it also gives a parent for a folder that no longer exists, as
  // FolderList::reload needs.
  return QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(folder)).path());
}

// Accepts a drag that carries local files, as a copy (or a link) but never as a move: a source
// that sees a move accepted may delete its files once the drop is done.
bool acceptFiles(QDropEvent* event) {
  Qt::DropActions possible = event->possibleActions();
  // Copy is preferred and link is the fallback; a source that offers only a move ends at
  // IgnoreAction and is refused.
  Qt::DropAction action = possible.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                          : possible.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                              : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction || droppedPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return false;
  }
  // The chosen action replaces the proposed one. Calling acceptProposedAction instead would bring
  // back the move that a held Shift key proposes.
  event->setDropAction(action);
  event->accept();
  return true;
}

// Delivers `signal` of `list` from the event loop once, however many picks come before it runs.
template <typename List>
void deliverLater(List* list, bool& pending, void (List::*signal)()) {
  // The flag must be a member of the list, since the queued call keeps a reference to it. The list
  // is also the call's context object, so Qt discards the call if the list is destroyed first.
  if (pending) return;
  pending = true;
  QMetaObject::invokeMethod(
      list,
      [list, &pending, signal] {
        // Cleared before the signal goes out, so a pick made inside a handler queues a new
        // delivery.
        pending = false;
        // DriveList passes its ordinary method announceChange here, which then decides whether a
        // signal is due.
        emit(list->*signal)();
      },
      Qt::QueuedConnection);
}

class SystemDrives final : public DriveSource {
 public:
  QStringList drives() override {
    QStringList roots;
#ifdef _WIN32
    for (const QFileInfo& drive : QDir::drives()) {
      roots.append(QDir::toNativeSeparators(drive.absoluteFilePath()));
    }
#else
    QStringList mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
      QString root = QDir::cleanPath(volume.rootPath());
      // Files bound into place (a container's /etc/hosts) are mount points too, but no drives.
      if (root == u"/"_s || !volume.isValid() || !volume.isReady() || !QFileInfo(root).isDir()) {
        continue;
      }
      // A folder can be mounted over more than once; it is listed a single time.
      if (!mounts.contains(root)) mounts.append(root);
    }
    std::sort(mounts.begin(), mounts.end());
    // The loop skips "/", so adding it here puts it first and lists it exactly once, whatever the
    // system reports.
    roots.append(u"/"_s);
    roots.append(mounts);
#endif
    return roots;
  }

  bool isReady(const QString& root) override {
    // QStorageInfo describes the volume that contains the path, even if the path is no mount
    // point, hence the comparison of roots on POSIX below.
    QStorageInfo volume(root);
#ifdef _WIN32
    return volume.isValid() && volume.isReady();
#else
    if (root == u"/"_s) return true;
    // A mount point whose medium was taken away is an empty folder of the enclosing volume.
    return volume.isValid() && volume.isReady() &&
           QDir::cleanPath(volume.rootPath()) == QDir::cleanPath(root);
#endif
  }
};

}  // namespace

std::unique_ptr<DriveSource> makeSystemDriveSource() { return std::make_unique<SystemDrives>(); }

QStringList droppedPaths(const QMimeData* data) {
  QStringList paths;
  // Null data and plain text both give an empty list, which acceptFiles treats as a refusal.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    QString path = url.toLocalFile();
    // A file manager may hand over a folder as "/x/y/"; it is taken like a file, as "/x/y".
    while (path.size() > 1 && path.endsWith(u'/') && !(path.size() == 3 && path[1] == u':')) {
      // Repeats until no final slash is left, so "/x//" becomes "/x", but stops at "/" and at
      // "C:/", which need theirs.
      path.chop(1);
    }
    if (!path.isEmpty()) paths.append(QDir::toNativeSeparators(path));
  }
  return paths;
}

// ---- DriveList ----

DriveList::DriveList(QWidget* parent) : QComboBox(parent), source_(makeSystemDriveSource()) {
  refresh();
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 means that nothing is selected, which is no pick.
    if (index >= 0) deliverLater(this, changePending_, &DriveList::announceChange);
  });
}

DriveList::~DriveList() = default;

void DriveList::setDriveSource(std::unique_ptr<DriveSource> source) {
  // The source must not be null, because refresh calls it at once.
  source_ = std::move(source);
  refresh();
}

QString DriveList::drive() const { return currentText(); }

QString DriveList::readyDrive() {
  QString root = drive();
  // The root is empty when no drive is listed; that counts as not ready, without asking the
  // source.
  if (root.isEmpty() || !source_->isReady(root)) {
    throw RuntimeFailure(u"drive"_s, root, tr("ドライブの準備ができていません。"));
  }
  return root;
}

// Returns -1 when no entry holds the path. It searches only the entries now listed, which is why
// setDrive refreshes first.
int DriveList::indexHolding(const QString& text) const {
#ifdef _WIN32
  if (text.size() < 2 || !text[0].isLetter() || text[1] != u':') return -1;
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(text[0], Qt::CaseInsensitive)) return i;
  }
  return -1;
#else
  // A network path also starts with "/" and would otherwise be taken as lying on the root drive.
  if (!text.startsWith(u'/') || isNetworkPath(text)) return -1;
  QString path = QDir::cleanPath(text);
  int best = -1;
  qsizetype bestLength = -1;
  for (int i = 0; i < count(); ++i) {
    QString root = itemText(i);
    // The added slash keeps "/media/st" from holding "/media/sticky/x". The root needs its own
    // case, because "//" would match no clean path.
    bool holds = root == u"/"_s || path == root || path.startsWith(root + u'/');
    // The longest root wins in any list order: for "/media/stick/inner/x" the lengths 1, 12 and 18
    // lead to "/media/stick/inner".
    if (holds && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
#endif
}

void DriveList::setDrive(const QString& text) {
  refresh();
  int index = indexHolding(text);
  if (index < 0) throw RuntimeFailure(u"drive"_s, text, tr("ドライブが見つかりません。"));
  QSignalBlocker block(this);
  setCurrentIndex(index);
  // With signals blocked this has to be recorded by hand. A user's pick still waiting in the event
  // loop then finds nothing new to announce.
  announced_ = drive();
}

void DriveList::refresh() {
  // Remembered by text, since the drive's index may differ in the new list.
  QString selected = drive();
  QSignalBlocker block(this);
  clear();
  addItems(source_->drives());
  int index = selected.isEmpty() ? -1 : findText(selected);
  setCurrentIndex(index >= 0 ? index : 0);
  // Falling back to the first drive is therefore not reported as a pick.
  announced_ = drive();
}

void DriveList::showPopup() {
  refresh();
  QComboBox::showPopup();
}

void DriveList::announceChange() {
  // Picks that end on the drive already shown change nothing.
  if (drive() == announced_) return;
  // Updated before the signal, so a handler that calls setDrive has the last word.
  announced_ = drive();
  emit driveChanged();
}

// ---- FolderList ----

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) deliverLater(this, choicePending_, &FolderList::entryChosen);
  });
}

void FolderList::setPath(const QString& folder) {
  // Throws before any item or member is touched, which is what leaves the list as it was.
  QString clean = showableFolder(folder);
  QString internal = QDir::fromNativeSeparators(clean);
  QStringList entries;
  // Climbs to the root, the one path that is its own parent: "/a/b" gives "/", "/a", "/a/b".
  for (QString up = internal;; up = QFileInfo(up).path()) {
    entries.prepend(QDir::toNativeSeparators(up));
    if (QFileInfo(up).path() == up) break;
  }
  // Taken before the sub-folders are added, so it is the index of the folder itself, 2 for "/a/b".
  const int current = static_cast<int>(entries.size()) - 1;
  QDir dir(internal);
  const QStringList subs =
      dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& sub : subs) {
    entries.append(QDir::toNativeSeparators(dir.filePath(sub)));
  }

  // Without the block, clear and setCurrentRow would queue entryChosen as if the user had picked.
  QSignalBlocker block(this);
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (int i = 0; i < entries.size(); ++i) {
    const bool ancestor = i <= current;
    // A root has no file name, so it is shown by its full path.
    QString name =
        i == 0 ? entries[i] : QFileInfo(QDir::fromNativeSeparators(entries[i])).fileName();
    // Passing the list as parent appends the item and hands over ownership. The indent is one
    // space per level: for "/a/b" the sub-folders get three.
    auto* item = new QListWidgetItem(ancestor ? open : closed,
                                     QString(ancestor ? i : current + 1, u' ') + name, this);
    item->setToolTip(entries[i]);
  }
  path_ = clean;
  entries_ = entries;
  pathIndex_ = current;
  setCurrentRow(current);
  scrollToItem(item(current));
}

void FolderList::reload() {
  for (QString folder = path_; !folder.isEmpty();) {
    try {
      setPath(folder);
      return;
    } catch (const RuntimeFailure&) {
      QString parent = parentOf(folder);
      // Even the root could not be shown; the list keeps its old content.
      if (parent == folder) return;
      folder = parent;
    }
  }
}

QString FolderList::entryPath(int index) const {
  if (index < 0 || index >= entries_.size()) {
    throw RuntimeFailure(u"folder"_s, path_, tr("フォルダーが選ばれていません。"));
  }
  return entries_[index];
}

// The base class is not called, as it would judge the drag by the item model's own data types.
void FolderList::dragEnterEvent(QDragEnterEvent* event) { acceptFiles(event); }
void FolderList::dragMoveEvent(QDragMoveEvent* event) { acceptFiles(event); }
void FolderList::dropEvent(QDropEvent* event) {
  if (acceptFiles(event)) emit filesDropped(droppedPaths(event->mimeData()));
}

// ---- FileList ----

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) deliverLater(this, choicePending_, &FileList::fileChosen);
  });
}

void FileList::setPath(const QString& folder) {
  QString clean = showableFolder(folder);
  // Without the Hidden and System filters, hidden files, pipes, sockets and broken links are left
  // out.
  const QStringList names =
      QDir(clean).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  QSignalBlocker block(this);
  clear();
  addItems(names);
  path_ = clean;
}

void FileList::reload() {
  try {
    setPath(path_);
  } catch (const RuntimeFailure&) {
    QSignalBlocker block(this);
    // path_ is kept, so a later reload fills the list again if the folder comes back.
    clear();
  }
}

QString FileList::selectedName() const {
  QListWidgetItem* item = currentItem();
  return item ? item->text() : QString();
}

void FileList::dragEnterEvent(QDragEnterEvent* event) { acceptFiles(event); }
void FileList::dragMoveEvent(QDragMoveEvent* event) { acceptFiles(event); }
void FileList::dropEvent(QDropEvent* event) {
  if (acceptFiles(event)) emit filesDropped(droppedPaths(event->mimeData()));
}

}  // namespace tesselon
