// Form1's navigation: drive change, folder and file clicks, drops and always-on-top.
//
// A drive change made by the program (start-up, a drop, the reset below) does not run the drive
// change handler: DriveList::setDrive never raises driveChanged, so the folder list stays at the
// folder the program showed.
#include "app/form1.h"
#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

void Form1::Drive1_Change() {
  try {
    Dir1->setPath(Drive1->readyDrive());
  } catch (const RuntimeFailure&) {
    window_->showMessage(tr("デバイスの準備がなされてません。"), tr("Error"));
    const QString fallback = QString::fromStdString(paths::fallbackDrive());
    try {
      Drive1->setDrive(fallback);
      Dir1->setPath(fallback);
    } catch (const RuntimeFailure& failure) {
      window_->showMessage(words::messageOf(failure), tr("Error"));
    }
  }
}

void Form1::Dir1_Click() {
  try {
    Dir1->setPath(Dir1->entryPath(Dir1->currentEntry()));
    File1->setPath(Dir1->path());
    area->setText(Dir1->path());
  } catch (const RuntimeFailure& failure) {
    // The folder went away (or became unreadable) after the list was read: say which, and show
    // what is there now. The file list, `area` and the selection stay as they were.
    window_->showMessage(words::messageOf(failure), tr("Error"));
    Dir1->reload();
  }
}

void Form1::File1_Click() {
  const QString name = File1->selectedName();
  if (name.isEmpty()) return;
  // The list's path ends in a separator only at a drive root: one separator between, always.
  const QString chosen = paths::join(File1->path(), name);
  try {
    // The list may be older than the folder: a file taken away since is not selected.
    if (!files_->exists(chosen) || files_->isFolder(chosen)) {
      window_->showMessage(tr("%1: ファイルが見つかりません。").arg(chosen), tr("Error"));
      File1->reload();
      return;
    }
  } catch (const RuntimeFailure& failure) {
    window_->showMessage(words::messageOf(failure), tr("Error"));
    return;
  }
  state_.srcfile = chosen;
  setWindowTitle(state_.srcfile);
  basefilename();
}

void Form1::Dir1_OLEDragDrop(const QStringList& names) {
  // The lists take only drags that carry files; a drop of none has nothing to select.
  if (names.isEmpty()) return;
  for (const QString& name : names) state_.srcfile = name;
  // Each step that fails is skipped without a message.
  bestEffort([this] { pathname(); });
  bestEffort([this] { basefilename(); });
  bestEffort([this] { Dir1->setPath(state_.srcdir); });
  bestEffort([this] { File1->setPath(state_.srcdir); });
  bestEffort([this] { Drive1->setDrive(state_.srcdir); });
  area->setText(state_.srcdir);
  setWindowTitle(state_.srcfile);
}

void Form1::File1_OLEDragDrop(const QStringList& names) { Dir1_OLEDragDrop(names); }

void Form1::Check1_Click() {
  const Qt::CheckState state = Check1->checkState();
  if (state == Qt::PartiallyChecked) return;
  const bool onTop = state == Qt::Checked;
  try {
    window_->setStaysOnTop(onTop);
  } catch (const RuntimeFailure& failure) {
    window_->showMessage(
        tr("常に手前に表示を切り替えられませんでした。\n%1").arg(words::messageOf(failure)),
        tr("Error"));
    // The window stays in the layer it was in; the box shows that layer again.
    Check1->setCheckState(onTop ? Qt::Unchecked : Qt::Checked);
  }
}

}  // namespace tesselon
