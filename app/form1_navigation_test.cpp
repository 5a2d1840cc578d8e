// Tests of the window's navigation, selection, drops and always-on-top, driven as a user would:
// mouse clicks and keys on the lists, real drop events carrying URI lists, on real folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>

#include "app/form1.h"
#include "tests/support/list_events.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Clicks `row` of `list` with the mouse and lets the window handle what the click announced.
void clickRow(QListWidget* list, int row) {
  // A lookup that found nothing hands in -1, which must stop here before item() is dereferenced.
  // ASSERT leaves this function and not the calling test, which goes on with its own checks.
  ASSERT_GE(row, 0);
  ASSERT_LT(row, list->count());
  // The click is given in viewport coordinates, so a row scrolled out of sight has to be brought
  // into view first or the click would miss it.
  list->scrollToItem(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
  QCoreApplication::processEvents();
}

// Returns -1 for a name that is not listed; the tests also use that to prove that a list was read
// again.
int rowNamed(const FileList* list, const QString& name) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == name) return i;
  }
  return -1;
}

// Compares full paths, not the shown names. Ancestors of the current folder are entries too, so
// the same lookup finds a way up as well as a sub-folder.
int entryOf(const FolderList* list, const QString& path) {
  for (int i = 0; i < list->entryCount(); ++i) {
    if (list->entryPath(i) == path) return i;
  }
  return -1;
}

// Gives each test a fresh window over a real folder tree, with two drives: the root and a folder
// playing a removable stick. Window services are recorded, and the drive state is shared with the
// fake so that a test can take the medium out later. The form is declared last and so is destroyed
// first, while the folders and the drive state still exist.
class Navigation : public ::testing::Test {
 protected:
  Navigation() {
    auto services = std::make_unique<RecordingWindowServices>();
    // The form owns the services; this plain pointer is taken before the move and is valid as long
    // as `form_` lives.
    window_ = services.get();
    form_ = std::make_unique<Form1>(std::move(services));
    stick_ = t_.file(u"stick"_s);
    drives_->roots = {u"/"_s, stick_};
    form_->Drive1->setDriveSource(std::make_unique<FakeDrives>(drives_));
    // The tests lean on this tree: the top folder holds folders but no files, `data` is its first
    // sub-folder, and movie.avi comes directly before x.bin in the file list. A new entry can
    // shift what an arrow key reaches.
    for (const char* name : {"data/movie.avi", "data/x.bin", "data/sub/c.avi", "data/sub2/d.bin",
                             "stick/data/y.avi"}) {
      t_.write(QString::fromLatin1(name), "content");
    }
    form_->show();
  }

  // The folder's path as `area` and `srcdir` give it after a drop: with a final separator.
  static QString withSeparator(const QString& folder) { return folder + u"/"_s; }

  // Drops `paths` on `list` the way a file manager does.
  void drop(QWidget* list, const QStringList& paths) {
    DropOutcome outcome = dragAndDrop(list, *uriList(fileUrls(paths)));
    ASSERT_TRUE(outcome.dropAccepted);
  }

  TempFolder t_;
  QString stick_;
  std::shared_ptr<FakeDrives::State> drives_ = std::make_shared<FakeDrives::State>();
  RecordingWindowServices* window_ = nullptr;
  std::unique_ptr<Form1> form_;
};

}  // namespace

TEST_F(Navigation, FileClickSelectsTheClickedFileOfTheListsFolder) {
  Form1& f = *form_;
  // The drop sets `srcdir` to the stick's folder. Moving the file list with setPath leaves the
  // record alone, so the later checks can tell an untouched `srcdir` from a rewritten one.
  drop(f.File1, {t_.file(u"stick/data/y.avi"_s)});  // an earlier selection, elsewhere
  const QString earlier = withSeparator(t_.file(u"stick/data"_s));
  ASSERT_EQ(f.state().srcdir, earlier);
  f.File1->setPath(t_.file(u"data"_s));
  // A text that matches no folder of the test, so a handler that wrote `area` would show.
  f.area->setText(u"/earlier"_s);
  const QString folderShown = f.Dir1->path();
  clickRow(f.File1, rowNamed(f.File1, u"movie.avi"_s));
  EXPECT_EQ(f.state().srcfile, t_.file(u"data/movie.avi"_s));
  EXPECT_EQ(f.windowTitle(), f.state().srcfile);
  EXPECT_EQ(f.state().srcbase, u"movie.avi"_s);
  // File1_Click runs basefilename but not pathname: `srcbase` follows the click while `srcdir`
  // still holds the folder of the earlier drop.
  EXPECT_EQ(f.state().srcdir, earlier);
  EXPECT_EQ(f.area->text(), u"/earlier"_s);
  EXPECT_EQ(f.Dir1->path(), folderShown);
  EXPECT_TRUE(window_->messages.empty());

  // The arrow keys select as the mouse does.
  QTest::keyClick(f.File1->viewport(), Qt::Key_Down);
  QCoreApplication::processEvents();
  // x.bin is the row below movie.avi, so one press of the Down key must select it through the same
  // handler.
  EXPECT_EQ(f.state().srcfile, t_.file(u"data/x.bin"_s));
  EXPECT_EQ(f.state().srcbase, u"x.bin"_s);
}

TEST_F(Navigation, FileClickAtTheRootJoinsWithASingleSeparator) {
  Form1& f = *form_;
  f.File1->setPath(u"/"_s);
  // The real root folder is used, and its content is not under the test's control.
  if (f.File1->count() == 0) GTEST_SKIP() << "the root folder holds no visible file here";
  const QString name = f.File1->item(0)->text();
  clickRow(f.File1, 0);
  // The list's path is "/" here and already ends in the separator; plain joining with another one
  // would give "//" before the name.
  EXPECT_EQ(f.state().srcfile, u"/"_s + name);
  EXPECT_EQ(f.windowTitle(), u"/"_s + name);
  EXPECT_EQ(f.state().srcbase, name);
  EXPECT_TRUE(window_->messages.empty());
}

TEST_F(Navigation, FileClickAfterADriveChangeUsesTheFileListsOwnFolder) {
  Form1& f = *form_;
  f.Dir1->setPath(t_.file(u"data"_s));
  f.File1->setPath(t_.file(u"data"_s));
  f.area->setText(t_.file(u"data"_s));
  // Setting the index raises driveChanged, unlike setDrive, so Drive1_Change runs as it does for a
  // user's choice.
  f.Drive1->setCurrentIndex(f.Drive1->findText(stick_));  // the user picks the stick
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Dir1->path(), stick_);
  // Drive1_Change moves the folder list alone. The file list and `area` wait for a folder click,
  // so for a while the two lists show different folders.
  EXPECT_EQ(f.File1->path(), t_.file(u"data"_s));
  EXPECT_EQ(f.area->text(), t_.file(u"data"_s));

  clickRow(f.File1, rowNamed(f.File1, u"x.bin"_s));
  // The name is joined to the file list's own path; joined to the folder list's path it would
  // point to a file on the stick.
  EXPECT_EQ(f.state().srcfile, t_.file(u"data/x.bin"_s));
  EXPECT_TRUE(window_->messages.empty());
}

TEST_F(Navigation, DriveChangeToADriveWithoutItsMediumFallsBackToTheRoot) {
  Form1& f = *form_;
  const QString kept = t_.file(u"data/sub/c.avi"_s);
  drop(f.File1, {kept});
  f.Dir1->setPath(t_.file(u"data"_s));
  f.File1->setPath(t_.file(u"data"_s));
  f.area->setText(u"/kept"_s);
  const int stick = f.Drive1->findText(stick_);
  ASSERT_GE(stick, 0);
  // The drive must be in the list already, so that it can be picked and fails only when
  // Drive1_Change asks for the ready drive.
  drives_->notReady = {stick_};  // the medium is taken out after the list was read
  f.Drive1->setCurrentIndex(stick);
  QCoreApplication::processEvents();

  // A single message also shows that the reset doesn't start the handler again: setDrive raises no
  // driveChanged.
  ASSERT_EQ(window_->messages.size(), 1u);
  EXPECT_EQ(window_->messages[0].text, u"デバイスの準備がなされてません。"_s);
  EXPECT_EQ(window_->messages[0].title, u"Error"_s);
  EXPECT_EQ(f.Drive1->drive(), u"/"_s);
  EXPECT_EQ(f.Dir1->path(), u"/"_s);
  // The reset touches the drive and folder lists; the file list, `area` and the selection have to
  // survive it.
  EXPECT_EQ(f.File1->path(), t_.file(u"data"_s));
  EXPECT_EQ(f.area->text(), u"/kept"_s);
  EXPECT_EQ(f.state().srcfile, kept);

  // Once the medium is back the drive can be chosen, and the folder list shows it.
  drives_->notReady.clear();
  f.Drive1->refresh();
  f.Drive1->setCurrentIndex(f.Drive1->findText(stick_));
  QCoreApplication::processEvents();
  // Still the one message from the failed attempt; the second choice added none.
  EXPECT_EQ(window_->messages.size(), 1u);
  EXPECT_EQ(f.Dir1->path(), stick_);
}

TEST_F(Navigation, ThreeFilesDroppedAtOnceSelectTheLast) {
  const QStringList dropped{t_.file(u"data/movie.avi"_s), t_.file(u"data/x.bin"_s),
                            t_.file(u"data/sub/c.avi"_s)};
  // The handler of the file list forwards to that of the folder list, so both targets must give
  // the same outcome. The lists go back to the root before each round, so that the second can't
  // pass on the folders left by the first.
  for (bool onFolders : {true, false}) {
    Form1& f = *form_;
    f.Dir1->setPath(u"/"_s);
    f.File1->setPath(u"/"_s);
    // The two list types have no common pointer type of their own, so one side of the conditional
    // is cast to QWidget.
    drop(onFolders ? static_cast<QWidget*>(f.Dir1) : f.File1, dropped);
    const QString folder = t_.file(u"data/sub"_s);
    // The handler assigns the names one after the other to `srcfile`, and the last assignment
    // stands.
    EXPECT_EQ(f.state().srcfile, dropped.last());
    EXPECT_EQ(f.windowTitle(), dropped.last());
    EXPECT_EQ(f.state().srcdir, withSeparator(folder));
    EXPECT_EQ(f.state().srcbase, u"c.avi"_s);
    EXPECT_EQ(f.Dir1->path(), folder);
    EXPECT_EQ(f.File1->path(), folder);
    EXPECT_EQ(f.area->text(), withSeparator(folder));
    EXPECT_EQ(f.Drive1->drive(), u"/"_s);
    EXPECT_TRUE(window_->messages.empty());
  }
}

TEST_F(Navigation, ADroppedFolderIsTakenLikeAFile) {
  const QString folder = t_.file(u"data/sub"_s);
  // File managers hand a folder over with or without a final separator.
  for (const QUrl& url : {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + u"/"_s)}) {
    Form1& f = *form_;
    // Without this, the second round would find "sub" already in `srcbase` and prove nothing.
    drop(f.File1, {t_.file(u"data/x.bin"_s)});  // a selection of another name first
    ASSERT_EQ(f.state().srcbase, u"x.bin"_s);
    ASSERT_TRUE(dragAndDrop(f.File1, *uriList({url})).dropAccepted);
    // Both forms of the URL must end as the same path, since `srcdir` and `srcbase` are cut from
    // it.
    EXPECT_EQ(f.state().srcfile, folder) << url.toString().toStdString();
    EXPECT_EQ(f.windowTitle(), folder);
    EXPECT_EQ(f.state().srcdir, withSeparator(t_.file(u"data"_s)));
    EXPECT_EQ(f.state().srcbase, u"sub"_s);
    // The dropped folder counts as the selected item, so the lists show the folder that contains
    // it and do not enter it.
    EXPECT_EQ(f.Dir1->path(), t_.file(u"data"_s));
    EXPECT_EQ(f.area->text(), withSeparator(t_.file(u"data"_s)));
    EXPECT_TRUE(window_->messages.empty());
  }
}

TEST_F(Navigation, ADropFromANetworkShareSkipsTheStepsThatFail) {
  Form1& f = *form_;
  f.Dir1->setPath(t_.file(u"data"_s));
  f.File1->setPath(t_.file(u"data"_s));
  // Starting from the stick makes the last check telling: a drive list that had moved to the root
  // would show.
  f.Drive1->setDrive(stick_);
  ASSERT_TRUE(
      dragAndDrop(f.Dir1, *uriList({QUrl(u"file://server/share/movie.avi"_s)})).dropAccepted);
  // The server named in the URL becomes the start of the path, after two slashes.
  EXPECT_EQ(f.state().srcfile, u"//server/share/movie.avi"_s);
  EXPECT_EQ(f.windowTitle(), f.state().srcfile);
  // Folder and name are cut from the text without looking at the disk, so they succeed for a share
  // that can't be reached. The setPath and setDrive steps fail singly inside bestEffort, and
  // `area` and the caption are written after them regardless.
  EXPECT_EQ(f.state().srcdir, u"//server/share/"_s);
  EXPECT_EQ(f.state().srcbase, u"movie.avi"_s);
  EXPECT_EQ(f.area->text(), u"//server/share/"_s);
  EXPECT_EQ(f.Dir1->path(), t_.file(u"data"_s));
  EXPECT_EQ(f.File1->path(), t_.file(u"data"_s));
  EXPECT_EQ(f.Drive1->drive(), stick_);
  EXPECT_TRUE(window_->messages.empty()) << "failing drop steps are skipped silently";
}

TEST_F(Navigation, ADriveSelectedByADropRunsNoDriveChange) {
  Form1& f = *form_;
  ASSERT_EQ(f.Drive1->drive(), u"/"_s);
  drop(f.File1, {t_.file(u"stick/data/y.avi"_s)});
  // Lets a drive change that was queued arrive before the checks, so that it can't go unnoticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Drive1->drive(), stick_);
  // Had driveChanged been raised, Drive1_Change would have taken the folder list to the top of the
  // stick.
  EXPECT_EQ(f.Dir1->path(), t_.file(u"stick/data"_s)) << "the folder list stays at srcdir";
  EXPECT_EQ(f.File1->path(), t_.file(u"stick/data"_s));
  EXPECT_EQ(f.state().srcfile, t_.file(u"stick/data/y.avi"_s));
}

TEST_F(Navigation, FolderClickEntersAFolderOrGoesBackUpAndLeavesTheSelectionAlone) {
  Form1& f = *form_;
  drop(f.File1, {t_.file(u"data/movie.avi"_s)});
  const QString data = t_.file(u"data"_s);
  EXPECT_EQ(f.area->text(), withSeparator(data));

  clickRow(f.Dir1, entryOf(f.Dir1, t_.file(u"data/sub"_s)));
  EXPECT_EQ(f.Dir1->path(), t_.file(u"data/sub"_s));
  EXPECT_EQ(f.File1->path(), t_.file(u"data/sub"_s));
  EXPECT_EQ(f.area->text(), t_.file(u"data/sub"_s)) << "a folder click gives no final separator";
  // Dir1_Click writes the two lists and `area`, and no field of the record; browsing therefore
  // keeps the selected file and the caption.
  EXPECT_EQ(f.state().srcfile, t_.file(u"data/movie.avi"_s));
  EXPECT_EQ(f.windowTitle(), t_.file(u"data/movie.avi"_s));
  EXPECT_EQ(f.state().srcdir, withSeparator(data));

  // An ancestor listed above goes back up to it.
  clickRow(f.Dir1, entryOf(f.Dir1, t_.path()));
  EXPECT_EQ(f.Dir1->path(), t_.path());
  EXPECT_EQ(f.area->text(), t_.path());
  // The top folder of the test tree holds only folders, so an empty file list shows that it
  // followed the click.
  EXPECT_EQ(f.File1->count(), 0);

  // The arrow key selects the entry below the current folder: its first sub-folder.
  QTest::keyClick(f.Dir1->viewport(), Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Dir1->path(), data);
  EXPECT_EQ(f.File1->path(), data);

  // Row 0 is the outermost ancestor, the root.
  clickRow(f.Dir1, 0);
  EXPECT_EQ(f.Dir1->path(), u"/"_s);
  EXPECT_EQ(f.area->text(), u"/"_s);
  EXPECT_TRUE(window_->messages.empty());
}

TEST_F(Navigation, FolderClickOnAFolderThatHasGoneSaysSoAndKeepsTheWindowWorking) {
  Form1& f = *form_;
  const QString data = t_.file(u"data"_s);
  f.Dir1->setPath(data);
  f.File1->setPath(data);
  f.area->setText(data);
  const QString sub = t_.file(u"data/sub"_s);
  // Removed after the list was read, so the entry is still there to be clicked.
  ASSERT_TRUE(QDir(sub).removeRecursively());
  clickRow(f.Dir1, entryOf(f.Dir1, sub));

  ASSERT_EQ(window_->messages.size(), 1u);
  EXPECT_EQ(window_->messages[0].text, sub + u": フォルダーが見つかりません。"_s);
  EXPECT_EQ(window_->messages[0].title, u"Error"_s);
  // The first setPath in Dir1_Click throws, which skips the lines for the file list and `area`;
  // all three keep the old folder.
  EXPECT_EQ(f.Dir1->path(), data);
  EXPECT_EQ(entryOf(f.Dir1, sub), -1) << "the list is read again";
  // Reading the list again also moves the selection from the lost entry back to the current
  // folder's own.
  EXPECT_EQ(f.Dir1->currentEntry(), f.Dir1->pathEntry());
  EXPECT_EQ(f.File1->path(), data);
  EXPECT_EQ(f.area->text(), data);

  // The window goes on: the next click works.
  clickRow(f.Dir1, entryOf(f.Dir1, t_.file(u"data/sub2"_s)));
  EXPECT_EQ(f.Dir1->path(), t_.file(u"data/sub2"_s));
  EXPECT_EQ(window_->messages.size(), 1u);
}

TEST_F(Navigation, FileClickOnAFileThatHasGoneSaysSoAndKeepsTheSelection) {
  Form1& f = *form_;
  f.File1->setPath(t_.file(u"data"_s));
  // A valid selection comes first, so that keeping it can be told from having none.
  clickRow(f.File1, rowNamed(f.File1, u"x.bin"_s));
  ASSERT_EQ(f.state().srcfile, t_.file(u"data/x.bin"_s));
  const QString gone = t_.file(u"data/movie.avi"_s);
  ASSERT_TRUE(QFile::remove(gone));
  clickRow(f.File1, rowNamed(f.File1, u"movie.avi"_s));

  ASSERT_EQ(window_->messages.size(), 1u);
  EXPECT_EQ(window_->messages[0].text, gone + u": ファイルが見つかりません。"_s);
  EXPECT_EQ(window_->messages[0].title, u"Error"_s);
  // File1_Click asks whether the file exists before it writes `srcfile`, the caption or `srcbase`,
  // so a refused click changes none of them.
  EXPECT_EQ(f.state().srcfile, t_.file(u"data/x.bin"_s));
  EXPECT_EQ(f.windowTitle(), t_.file(u"data/x.bin"_s));
  EXPECT_EQ(f.state().srcbase, u"x.bin"_s);
  EXPECT_EQ(rowNamed(f.File1, u"movie.avi"_s), -1) << "the list is read again";
  EXPECT_NE(rowNamed(f.File1, u"x.bin"_s), -1);
}

TEST_F(Navigation, AlwaysOnTopFollowsTheCheckBoxValue) {
  Form1& f = *form_;
  const struct {
    Qt::CheckState state;
    // The arguments setStaysOnTop is expected to receive, in order; empty means that it must not
    // be called.
    std::vector<bool> calls;
  } cases[] = {
      {Qt::Checked, {true}},
      {Qt::Unchecked, {false}},
      {Qt::PartiallyChecked, {}},  // the grayed state does nothing
  };
  for (const auto& c : cases) {
    window_->stayOnTopCalls.clear();
    f.Check1->setCheckState(c.state);
    // Called directly because setCheckState does not emit clicked(), the signal the handler is
    // connected to.
    f.Check1_Click();
    EXPECT_EQ(window_->stayOnTopCalls, c.calls) << c.state;
  }
  // A real click runs the handler.
  f.Check1->setTristate(false);
  // Setting the partial state above had made the box tri-state. With that undone and the box
  // cleared, two clicks go to checked and then to unchecked.
  f.Check1->setCheckState(Qt::Unchecked);
  window_->stayOnTopCalls.clear();
  QTest::mouseClick(f.Check1, Qt::LeftButton);
  QTest::mouseClick(f.Check1, Qt::LeftButton);
  EXPECT_EQ(window_->stayOnTopCalls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(window_->messages.empty());
}

TEST_F(Navigation, AlwaysOnTopRefusedSaysSoAndShowsTheLayerUnchanged) {
  Form1& f = *form_;
  window_->refuseStaysOnTop = true;
  const QRect before = f.geometry();
  QTest::mouseClick(f.Check1, Qt::LeftButton);
  ASSERT_EQ(window_->messages.size(), 1u);
  // Only the start is compared, because the words of the failure itself follow on the next line of
  // the message.
  EXPECT_TRUE(
      window_->messages[0].text.startsWith(u"常に手前に表示を切り替えられませんでした。"_s));
  EXPECT_EQ(window_->messages[0].title, u"Error"_s);
  // The box has already toggled itself when the handler runs, so the handler has to set it back.
  // It does so with setCheckState, which emits no clicked() and so starts no second attempt.
  EXPECT_EQ(f.Check1->checkState(), Qt::Unchecked);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.geometry(), before);

  window_->refuseStaysOnTop = false;
  QTest::mouseClick(f.Check1, Qt::LeftButton);
  EXPECT_EQ(f.Check1->checkState(), Qt::Checked);
  // The refused call left no entry in the record; this one belongs to the second click.
  EXPECT_EQ(window_->stayOnTopCalls, (std::vector<bool>{true}));
}

namespace {

// Counts the hide events of the widget it watches.
class HideCounter : public QObject {
 public:
  int hides = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) ++hides;
    // Returning false passes the event on, so counting does not change how the window behaves.
    return false;
  }
};

}  // namespace

// The toolkit's own window services: the flag reaches the native window, which is neither
// re-created, moved, resized nor hidden (not even for a moment).
TEST(AlwaysOnTop, SetsTheStayOnTopFlagWithoutMovingResizingOrHidingTheWindow) {
  // Built without arguments, so the constructor makes the Qt window services and the flag takes
  // its real path.
  Form1 f;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // Declared after the form and so destroyed before it; installed once the window is exposed, so
  // that only the clicks below are counted.
  HideCounter hidden;
  f.installEventFilter(&hidden);
  const QRect before = f.geometry();
  const WId native = f.winId();
  // The box starts unchecked, so the first click switches the flag on. The second pair shows that
  // switching works again after a full turn.
  for (bool onTop : {true, false, true, false}) {
    QTest::mouseClick(f.Check1, Qt::LeftButton);
    ASSERT_EQ(f.Check1->isChecked(), onTop);
    EXPECT_EQ(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    ASSERT_NE(f.windowHandle(), nullptr);
    // The widget keeps its own copy of the flags, which could be right while the native window was
    // not told; both are checked.
    EXPECT_EQ(f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.windowHandle()->isVisible());
    // QWidget::setWindowFlags hides a visible window, which has to be shown again afterwards.
    // Visibility alone would miss such a brief gap, but the counter does not.
    EXPECT_EQ(hidden.hides, 0);
    EXPECT_EQ(f.winId(), native) << "the native window was re-created";
    EXPECT_EQ(f.geometry(), before);
    // The window keeps its other flags: fixed border, no minimize or maximize button.
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  }
}
