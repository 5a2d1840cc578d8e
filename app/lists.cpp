// The selection lists on Qt item views.
#include "app/lists.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStorageInfo>
#include <QUrl>

#include "platform/failure.h"
#include "platform/paths.h"

namespace {

QString cleanFolder(const QString& folder) {
  QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  return QDir::toNativeSeparators(clean);
}

void acceptFileDrags(QDropEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

}  // namespace

QStringList droppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.append(QDir::toNativeSeparators(url.toLocalFile()));
  }
  return paths;
}

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  refresh();
  connect(this, &QComboBox::activated, this, [this] { emit driveChanged(); });
}

void DriveList::refresh() {
  QSignalBlocker block(this);
  QString selected = count() ? drive() : QString();
  clear();
  addItem(QDir::toNativeSeparators(QDir::rootPath()));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    QString root = QDir::toNativeSeparators(volume.rootPath());
    if (volume.isValid() && volume.isReady() && findText(root) < 0) addItem(root);
  }
  if (!selected.isEmpty()) setCurrentIndex(std::max(0, findText(selected)));
}

QString DriveList::drive() const { return currentText(); }

void DriveList::setDrive(const QString& text) {
  QString root = paths::driveOf(text);
  int index = root.isEmpty() ? -1 : findText(root, Qt::MatchFixedString);
  if (index < 0) throw RuntimeFailure(u"drive"_qs, text, u"ドライブが見つかりません。"_qs);
  if (index == currentIndex()) return;
  setCurrentIndex(index);
  emit driveChanged();
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  connect(this, &QListWidget::itemClicked, this, [this] { emit entryChosen(); });
}

void FolderList::setPath(const QString& folder) {
  QString clean = cleanFolder(folder);
  QDir dir(clean);
  if (!dir.exists() || !dir.isReadable()) {
    throw RuntimeFailure(u"folder"_qs, folder, u"フォルダーを表示できません。"_qs);
  }
  QStringList entries;
  for (QDir up(clean);; ) {
    entries.prepend(QDir::toNativeSeparators(up.absolutePath()));
    if (!up.cdUp()) break;
  }
  int current = entries.size() - 1;
  const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& sub : subs) entries.append(paths::join(clean, sub));
  path_ = clean;
  entries_ = entries;
  QSignalBlocker block(this);
  clear();
  for (int i = 0; i < entries.size(); ++i) {
    QString label = i == 0 ? entries[i] : QFileInfo(entries[i]).fileName();
    addItem(QString(i <= current ? i : current + 1, u' ') + label);
  }
  setCurrentRow(current);
}

QString FolderList::entryPath(int index) const {
  if (index < 0 || index >= entries_.size()) {
    throw RuntimeFailure(u"folder"_qs, {}, u"フォルダーが選ばれていません。"_qs);
  }
  return entries_[index];
}

void FolderList::dragEnterEvent(QDragEnterEvent* event) { acceptFileDrags(event); }
void FolderList::dragMoveEvent(QDragMoveEvent* event) { acceptFileDrags(event); }
void FolderList::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  emit filesDropped(droppedPaths(event->mimeData()));
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  connect(this, &QListWidget::itemClicked, this, [this] { emit fileChosen(); });
}

void FileList::setPath(const QString& folder) {
  QString clean = cleanFolder(folder);
  QDir dir(clean);
  if (!dir.exists() || !dir.isReadable()) {
    throw RuntimeFailure(u"folder"_qs, folder, u"フォルダーを表示できません。"_qs);
  }
  const QStringList names = dir.entryList(QDir::Files, QDir::Name);
  path_ = clean;
  QSignalBlocker block(this);
  clear();
  addItems(names);
}

QString FileList::selectedName() const {
  QListWidgetItem* item = currentItem();
  return item ? item->text() : QString();
}

void FileList::dragEnterEvent(QDragEnterEvent* event) { acceptFileDrags(event); }
void FileList::dragMoveEvent(QDragMoveEvent* event) { acceptFileDrags(event); }
void FileList::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  emit filesDropped(droppedPaths(event->mimeData()));
}
