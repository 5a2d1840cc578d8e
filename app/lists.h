// The three selection lists of the window: drives, folders, files.
//
// Setting a path that cannot be shown throws RuntimeFailure. The folder and file lists accept
// files dropped from a file manager and report their local paths in order.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

// The drive list: on POSIX "/" first, then the mount points that are ready.
class DriveList : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveList(QWidget* parent = nullptr);

  // The selected drive's root ("/" or "C:\").
  QString drive() const;

  // Selects the drive named by `text` (its root, or any path on it). Fails when no listed
  // drive matches. Emits driveChanged when the selection changes.
  void setDrive(const QString& text);

  // Re-reads the drives from the system.
  void refresh();

 signals:
  void driveChanged();
};

// The folder list: the current folder's ancestors from the root down, then its sub-folders.
class FolderList : public QListWidget {
  Q_OBJECT
 public:
  explicit FolderList(QWidget* parent = nullptr);

  // The current folder (no final separator, except at a drive root).
  QString path() const { return path_; }

  // Shows `folder`; fails, leaving the list as it was, when it cannot be read.
  void setPath(const QString& folder);

  // The full path of entry `index`; the index of the entry just selected.
  QString entryPath(int index) const;
  int currentEntry() const { return currentRow(); }

 signals:
  void entryChosen();
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString path_;
  QStringList entries_;
  int currentIndex_ = -1;
};

// The file list: the files of one folder, in name order, without hidden files.
class FileList : public QListWidget {
  Q_OBJECT
 public:
  explicit FileList(QWidget* parent = nullptr);

  QString path() const { return path_; }
  void setPath(const QString& folder);

  // The name (without folder) of the selected file; empty when none is selected.
  QString selectedName() const;

 signals:
  void fileChosen();
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString path_;
};

// The local paths that a drop carries, in order; empty when it carries none.
QStringList droppedPaths(const QMimeData* data);
