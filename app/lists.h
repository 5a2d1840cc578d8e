// The three selection lists of the window: drives, folders, files.
//
// Setting a path that cannot be shown throws RuntimeFailure and leaves the list as it was. Only
// the user's own picks raise the lists' change signals: whatever the program sets (setDrive,
// setPath) is silent, so a drive selected by start-up or by a drop never runs the drive change
// handler and the folder list stays where the program put it. The signals of a pick arrive from
// the event loop, after the list has finished handling the click or key that made it, so that
// their handlers may re-fill the list.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <memory>

class QMimeData;
class QDropEvent;

namespace tesselon {

// Where the drive list learns which drives there are.
class DriveSource {
 public:
  virtual ~DriveSource() = default;

  // The roots of the drives to list, in the order shown: on POSIX "/" first, then the mount
  // points whose medium is ready now; on Windows every drive.
  virtual QStringList drives() = 0;

  // True when the drive at `root` is still there and its medium can be read now.
  virtual bool isReady(const QString& root) = 0;
};

// The system's drives (QStorageInfo).
std::unique_ptr<DriveSource> makeSystemDriveSource();

// The drive list.
class DriveList : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveList(QWidget* parent = nullptr);
  ~DriveList() override;

  // Replaces where the drives come from (tests use a fake) and re-reads them.
  void setDriveSource(std::unique_ptr<DriveSource> source);

  // The selected drive's root ("/", "/media/stick" or "C:\").
  QString drive() const;

  // The selected drive's root; fails when its medium is not ready (any more).
  QString readyDrive();

  // Selects the drive that holds `text` (a drive root or any full path on it): on Windows the
  // drive named by its letter, on POSIX the innermost listed mount point that contains it. Fails,
  // leaving the selection alone, when no listed drive holds it (a relative path, a network path
  // beginning with two separators). Re-reads the drives first; never raises driveChanged.
  void setDrive(const QString& text);

  // Re-reads the drives from the source, keeping the selection where the drive is still listed.
  void refresh();

 signals:
  // The user picked another drive.
  void driveChanged();

 protected:
  void showPopup() override;

 private:
  int indexHolding(const QString& text) const;
  void announceChange();

  std::unique_ptr<DriveSource> source_;
  QString announced_;  // the drive last set by the program or announced as the user's pick
  bool changePending_ = false;
};

// The folder list: the current folder's ancestors from the root down (each an entry, the
// current folder selected), then its sub-folders in name order. Hidden folders are not listed.
class FolderList : public QListWidget {
  Q_OBJECT
 public:
  explicit FolderList(QWidget* parent = nullptr);

  // The current folder (no final separator, except at a drive root).
  QString path() const { return path_; }

  // Shows `folder` (absolute, or relative to the process's current folder). Fails, leaving the
  // list as it was, when it is empty, missing, not a folder, unreadable or a network path.
  void setPath(const QString& folder);

  // Shows the current folder again; when it has gone, its nearest ancestor that can be shown.
  void reload();

  // The number of entries, the full path of entry `index` (fails outside the list) and the
  // index of the selected entry (-1 when none).
  int entryCount() const { return static_cast<int>(entries_.size()); }
  QString entryPath(int index) const;
  int currentEntry() const { return currentRow(); }

  // The index of the current folder's own entry.
  int pathEntry() const { return pathIndex_; }

 signals:
  // The user selected an entry, by a click or with the keyboard.
  void entryChosen();
  // Local files were dropped on the list: their full paths, in the drop's order.
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString path_;
  QStringList entries_;
  int pathIndex_ = -1;
  bool choicePending_ = false;
};

// The file list: the files of one folder in name order (letter case ignored), without hidden
// files and without special files (devices, sockets, pipes, broken links).
class FileList : public QListWidget {
  Q_OBJECT
 public:
  explicit FileList(QWidget* parent = nullptr);

  // The folder shown (no final separator, except at a drive root).
  QString path() const { return path_; }

  // Shows the files of `folder`; fails, leaving the list as it was, as FolderList::setPath.
  void setPath(const QString& folder);

  // Reads the folder again; when it can no longer be read the list is emptied (the path stays).
  void reload();

  // The name (without folder) of the selected file; empty when none is selected.
  QString selectedName() const;

 signals:
  // The user selected a file, by a click or with the keyboard.
  void fileChosen();
  // Local files were dropped on the list: their full paths, in the drop's order.
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString path_;
  bool choicePending_ = false;
};

// The local paths that a drop carries, in order, in native form and without a final separator
// (except a root); empty when it carries none. Other URLs (http, smb, ...) are left out.
QStringList droppedPaths(const QMimeData* data);

}  // namespace tesselon
