// Tests of the drive, folder and file lists on real folders, with real drag and drop events.
#include "app/lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "platform/failure.h"
#include "tests/support/list_events.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// "/a/b" gives "/", "/a", "/a/b".
QStringList rootDownTo(const QString& folder) {
  // The root is put in by hand because SkipEmptyParts drops the empty part before the first slash.
  QStringList chain{u"/"_s};
  QString walked;
  for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
    walked += u'/' + part;
    chain.append(walked);
  }
  return chain;
}

// Reads the full paths through entryPath, not the indented names that the rows show.
QStringList entriesOf(const FolderList& list) {
  QStringList all;
  for (int i = 0; i < list.entryCount(); ++i) all.append(list.entryPath(i));
  return all;
}

QStringList namesOf(const QListWidget& list) {
  QStringList all;
  for (int i = 0; i < list.count(); ++i) all.append(list.item(i)->text());
  return all;
}

void makeFolders(const TempFolder& t, const QStringList& names) {
  // A failed ASSERT returns only from this helper; the calling test carries on, with the failure
  // recorded.
  for (const QString& n : names) ASSERT_TRUE(QDir().mkpath(t.file(n)));
}

}  // namespace

TEST(FolderList, ShowsAncestorsFromTheRootThenSubFoldersInNameOrder) {
  TempFolder t;
  makeFolders(t, {u"b"_s, u"A"_s, u"c"_s, u".hidden"_s});
  t.write(u"file.txt"_s, "x");
  FolderList list;
  list.setPath(t.path());

  // The temporary folder's depth differs between machines, so the expected ancestors are derived
  // from its path.
  QStringList expected = rootDownTo(t.path());
  // Computed before the sub-folders are appended, so it points at the folder's own entry, as
  // pathEntry should.
  const int current = static_cast<int>(expected.size()) - 1;
  expected << t.file(u"A"_s) << t.file(u"b"_s) << t.file(u"c"_s);
  EXPECT_EQ(entriesOf(list), expected);
  EXPECT_EQ(list.path(), t.path());
  EXPECT_EQ(list.pathEntry(), current);
  EXPECT_EQ(list.currentEntry(), current);
  // Each row must have its entry, because a row number is used directly as an index into the
  // paths.
  EXPECT_EQ(list.count(), list.entryCount());
  // Trimmed because names are indented by their depth.
  EXPECT_EQ(list.item(0)->text().trimmed(), u"/"_s);
  EXPECT_EQ(list.item(current + 1)->text().trimmed(), u"A"_s);
  // One past the last entry and -1 are the nearest indexes outside the list.
  EXPECT_THROW(list.entryPath(list.entryCount()), RuntimeFailure);
  EXPECT_THROW(list.entryPath(-1), RuntimeFailure);
}

TEST(FolderList, GivesItsPathWithoutAFinalSeparatorExceptAtTheRoot) {
  TempFolder t;
  makeFolders(t, {u"sub"_s});
  const struct {
    QString set;
    QString path;
  } cases[] = {
      {t.path() + u"/"_s, t.path()},
      {t.file(u"sub/.."_s), t.path()},
      {t.file(u"sub//"_s), t.file(u"sub"_s)},
      {u"/"_s, u"/"_s},
  };
  for (const auto& c : cases) {
    // New lists for each case, so a path left from the case before cannot satisfy the check.
    FolderList folders;
    FileList files;
    folders.setPath(c.set);
    files.setPath(c.set);
    EXPECT_EQ(folders.path(), c.path) << c.set.toStdString();
    EXPECT_EQ(files.path(), c.path) << c.set.toStdString();
  }
  FolderList root;
  root.setPath(u"/"_s);
  // The root has no ancestors, so its own entry comes first.
  EXPECT_EQ(root.pathEntry(), 0);
  EXPECT_EQ(root.entryPath(0), u"/"_s);
}

TEST(Lists, RefuseWhatCannotBeShownAndStayAsTheyWere) {
  TempFolder t;
  makeFolders(t, {u"kept"_s});
  t.write(u"kept/one.txt"_s, "1");
  const QString file = t.write(u"plain.txt"_s, "x");
  // In order: empty, missing, a file instead of a folder, a network path, and a relative name that
  // should not exist in the process's current folder.
  const QString refused[] = {QString(), t.file(u"missing"_s), file, u"//server/share"_s,
                             u"movie.avi"_s};
  FolderList folders;
  FileList files;
  folders.setPath(t.file(u"kept"_s));
  files.setPath(t.file(u"kept"_s));
  // Taken once before the refusals, so that damage done by one of them shows in every later
  // comparison.
  const QStringList folderEntries = entriesOf(folders);
  for (const QString& folder : refused) {
    EXPECT_THROW(folders.setPath(folder), RuntimeFailure) << folder.toStdString();
    EXPECT_THROW(files.setPath(folder), RuntimeFailure) << folder.toStdString();
    EXPECT_EQ(folders.path(), t.file(u"kept"_s));
    EXPECT_EQ(entriesOf(folders), folderEntries);
    EXPECT_EQ(files.path(), t.file(u"kept"_s));
    EXPECT_EQ(namesOf(files), QStringList{u"one.txt"_s});
  }
  try {
    // The loop has already checked that this folder is refused; here only the wording matters.
    folders.setPath(t.file(u"missing"_s));
  } catch (const RuntimeFailure& failure) {
    // The message joins the path and the reason with a colon.
    EXPECT_EQ(QString::fromStdString(failure.message()),
              t.file(u"missing"_s) + u": フォルダーが見つかりません。"_s);
  }
}

TEST(FolderList, ReloadShowsTheNearestAncestorWhenTheFolderHasGone) {
  TempFolder t;
  makeFolders(t, {u"a/b/c"_s, u"a/other"_s});
  FolderList list;
  list.setPath(t.file(u"a/b/c"_s));
  // Removing "a/b" takes "c" with it, so reload has to climb two levels, from "a/b/c" past "a/b"
  // to "a".
  ASSERT_TRUE(QDir(t.file(u"a/b"_s)).removeRecursively());
  list.reload();
  EXPECT_EQ(list.path(), t.file(u"a"_s));
  EXPECT_EQ(entriesOf(list).last(), t.file(u"a/other"_s));

  // A folder still there is read again: a new sub-folder appears.
  makeFolders(t, {u"a/new"_s});
  list.reload();
  EXPECT_TRUE(entriesOf(list).contains(t.file(u"a/new"_s)));
}

TEST(FolderList, AnnouncesTheUsersChoiceOnceFromTheEventLoop) {
  TempFolder t;
  makeFolders(t, {u"one"_s, u"two"_s});
  FolderList list;
  // The list is sized and shown so that its rows have a place on screen for the click below.
  list.resize(200, 400);
  list.show();
  QSignalSpy chosen(&list, &FolderList::entryChosen);
  // Moving away and back changes the current row several times, which would be announced if
  // setPath did not block signals.
  list.setPath(t.path());
  list.setPath(t.file(u"one"_s));
  list.setPath(t.path());
  // Announcements are queued, so a count of 0 means something only after the loop has run.
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen.count(), 0) << "what the program shows is no choice of the user's";

  // A click on the entry of "two": announced after the click is handled, once.
  const int two = list.entryCount() - 1;
  ASSERT_EQ(list.entryPath(two), t.file(u"two"_s));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualItemRect(list.item(two)).center());
  // Still 0, because the handler must not run, and perhaps re-fill the list, while the click is
  // being handled.
  EXPECT_EQ(chosen.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(list.currentEntry(), two);

  // Two arrow keys before the loop runs: one announcement, at the entry the keys ended on.
  list.setPath(t.path());
  chosen.clear();
  QTest::keyClick(list.viewport(), Qt::Key_Down);
  QTest::keyClick(list.viewport(), Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(list.currentEntry(), list.pathEntry() + 2);
}

TEST(FileList, ListsOrdinaryVisibleFilesInNameOrder) {
  TempFolder t;
  for (const char* name : {"b.txt", "A.txt", "c.bin", ".hidden", "sub/inner.txt"}) {
    t.write(QString::fromLatin1(name), "x");
  }
  // A pipe and, below, a link without a target are special files and must be left out, while a
  // link to an ordinary file is listed under its own name.
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.file(u"pipe"_s)).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(t.file(u"gone"_s), t.file(u"broken-link"_s)));
  ASSERT_TRUE(QFile::link(t.file(u"b.txt"_s), t.file(u"link-to-b"_s)));
  FileList list;
  list.setPath(t.path());
  EXPECT_EQ(namesOf(list), (QStringList{u"A.txt"_s, u"b.txt"_s, u"c.bin"_s, u"link-to-b"_s}));
  // Filling the list selects nothing.
  EXPECT_EQ(list.selectedName(), QString());
}

TEST(FileList, GivesTheSelectedNameAndReadsItsFolderAgain) {
  TempFolder t;
  t.write(u"one.txt"_s, "1");
  t.write(u"two.txt"_s, "2");
  FileList list;
  list.setPath(t.path());
  QSignalSpy chosen(&list, &FileList::fileChosen);
  // Called from outside the list, where signals are not blocked, so it stands for a user's pick.
  list.setCurrentRow(1);
  EXPECT_EQ(list.selectedName(), u"two.txt"_s);
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen.count(), 1);

  // Removes the selected file, so the reload cannot keep the old selection.
  ASSERT_TRUE(QFile::remove(t.file(u"two.txt"_s)));
  t.write(u"three.txt"_s, "3");
  list.reload();
  EXPECT_EQ(namesOf(list), (QStringList{u"one.txt"_s, u"three.txt"_s}));
  // Gives a wrongly queued announcement the chance to arrive before the count is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen.count(), 1) << "reading the folder again is no choice of the user's";

  // A folder that has gone leaves an empty list at the same path.
  const QString folder = t.path();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  list.reload();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.path(), folder);
}

TEST(DriveList, ListsTheSourcesReadyDrivesInOrder) {
  // The test keeps a share of the state, so it can change the drives after the fake has been
  // handed to the list.
  auto state = std::make_shared<FakeDrives::State>();
  // "/media/b" stands before "/media/a" to show that the list keeps the source's order and does
  // not sort.
  state->roots = {u"/"_s, u"/media/b"_s, u"/media/a"_s, u"/mnt/cd"_s};
  state->notReady = {u"/mnt/cd"_s};
  DriveList drives;
  drives.setDriveSource(std::make_unique<FakeDrives>(state));
  QStringList shown;
  for (int i = 0; i < drives.count(); ++i) shown.append(drives.itemText(i));
  EXPECT_EQ(shown, (QStringList{u"/"_s, u"/media/b"_s, u"/media/a"_s}));
  EXPECT_EQ(drives.drive(), u"/"_s);
}

TEST(DriveList, SelectsTheInnermostDriveHoldingAPath) {
  auto state = std::make_shared<FakeDrives::State>();
  // "/media/st" is the beginning of "/media/stick" as text, but not a folder above it, and "inner"
  // is a drive mounted within another. Together they catch both a plain prefix match and a search
  // that stops at the first hit.
  state->roots = {u"/"_s, u"/media/stick"_s, u"/media/stick/inner"_s, u"/media/st"_s};
  DriveList drives;
  drives.setDriveSource(std::make_unique<FakeDrives>(state));
  QSignalSpy changed(&drives, &DriveList::driveChanged);
  // "/media/sticky/x" belongs to "/", since no listed mount point is a whole folder of that path.
  const struct {
    QString path;
    QString drive;
  } cases[] = {
      {u"/media/stick/movie.avi"_s, u"/media/stick"_s},
      {u"/media/stick/"_s, u"/media/stick"_s},
      {u"/media/stick"_s, u"/media/stick"_s},
      {u"/media/stick/inner/deep/x"_s, u"/media/stick/inner"_s},
      {u"/media/sticky/x"_s, u"/"_s},
      {u"/media/st/x"_s, u"/media/st"_s},
      {u"/home/user/"_s, u"/"_s},
      {u"/"_s, u"/"_s},
  };
  for (const auto& c : cases) {
    drives.setDrive(c.path);
    EXPECT_EQ(drives.drive(), c.drive) << c.path.toStdString();
  }
  // Paths on no drive fail and leave the selection alone.
  drives.setDrive(u"/media/stick/x"_s);
  for (const QString& path : {QString(), u"relative/x"_s, u"//server/share/x"_s}) {
    // The empty and relative texts do not start at the root; the network path does start with a
    // slash and needs its own refusal.
    EXPECT_THROW(drives.setDrive(path), RuntimeFailure) << path.toStdString();
    EXPECT_EQ(drives.drive(), u"/media/stick"_s);
  }
  // Without running the loop, a queued announcement would go unnoticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 0) << "a drive the program selects runs no change handler";
}

TEST(DriveList, AnnouncesOnlyTheUsersPickOfAnotherDrive) {
  auto state = std::make_shared<FakeDrives::State>();
  state->roots = {u"/"_s, u"/media/a"_s, u"/media/b"_s};
  DriveList drives;
  drives.setDriveSource(std::make_unique<FakeDrives>(state));
  drives.show();
  QSignalSpy changed(&drives, &DriveList::driveChanged);

  drives.setCurrentIndex(1);  // what the combo box does when the user picks an entry
  // The pick is only queued so far.
  EXPECT_EQ(changed.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1);

  // Picking to and fro before the loop runs ends on the drive already shown: no change.
  drives.setCurrentIndex(2);
  // Both picks share one delivery, which finds the drive last announced and stays silent.
  drives.setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1);

  // The keyboard picks too.
  drives.setFocus();
  // One step down from "/media/a" reaches "/media/b".
  QTest::keyClick(&drives, Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(drives.drive(), u"/media/b"_s);
}

TEST(DriveList, ReadyDriveFailsOnceTheMediumIsGone) {
  auto state = std::make_shared<FakeDrives::State>();
  state->roots = {u"/"_s, u"/media/cd"_s};
  DriveList drives;
  drives.setDriveSource(std::make_unique<FakeDrives>(state));
  drives.setDrive(u"/media/cd"_s);
  EXPECT_EQ(drives.readyDrive(), u"/media/cd"_s);
  // Changed without a refresh: the list still shows the drive, but readyDrive asks the source
  // again.
  state->notReady = {u"/media/cd"_s};
  try {
    drives.readyDrive();
    // Reached only if readyDrive returned, so a missing failure is reported as well.
    ADD_FAILURE() << "a drive without its medium is not ready";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), u"/media/cd"_s);
  }
  // Listed again, the drive is gone and the selection falls back to the first drive.
  drives.refresh();
  EXPECT_EQ(drives.count(), 1);
  EXPECT_EQ(drives.drive(), u"/"_s);
}

TEST(SystemDrives, ListTheRootFirstThenFoldersThatAreMountPoints) {
  // Runs against the machine's real drives, so it checks only what should hold on any POSIX
  // system.
  auto source = makeSystemDriveSource();
  const QStringList roots = source->drives();
  ASSERT_FALSE(roots.isEmpty());
  EXPECT_EQ(roots.first(), u"/"_s);
  // The system reports the root among its mounted volumes too; it must not be listed twice.
  EXPECT_EQ(roots.count(u"/"_s), 1);
  for (const QString& root : roots) {
    EXPECT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
    // Whatever drives lists should also pass isReady, since both apply the mount point rule.
    EXPECT_TRUE(source->isReady(root)) << root.toStdString();
  }
  TempFolder t;  // a plain folder is no mount point, so no drive
  EXPECT_FALSE(source->isReady(t.path()));
}

TEST(DroppedPaths, TakesTheLocalFilesInOrder) {
  QMimeData data;
  // Local files are mixed with web and smb addresses, an escaped space, a folder with a final
  // slash, a file on a server and the bare root.
  data.setUrls({QUrl(u"file:///tmp/b.txt"_s), QUrl(u"https://example.org/x"_s),
                QUrl(u"file:///tmp/a%20b.txt"_s), QUrl(u"file:///tmp/folder/"_s),
                QUrl(u"file://server/share/movie.avi"_s), QUrl(u"file:///"_s),
                QUrl(u"smb://server/share/x"_s)});
  // The server file is kept in its two-slash form, and only the root keeps its final slash.
  EXPECT_EQ(droppedPaths(&data),
            (QStringList{u"/tmp/b.txt"_s, u"/tmp/a b.txt"_s, u"/tmp/folder"_s,
                         u"//server/share/movie.avi"_s, u"/"_s}));
  QMimeData text;
  // Text that looks like a path is not a dropped file.
  text.setText(u"/tmp/b.txt"_s);
  EXPECT_TRUE(droppedPaths(&text).isEmpty());
  EXPECT_TRUE(droppedPaths(nullptr).isEmpty());
}

// Each list that takes drops, shown as a window of its own.
class ListDrops : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // True tests the folder list and false the file list. Each class declares its own
    // filesDropped, which QListWidget lacks, so the spy is attached while the concrete type is
    // still known.
    if (GetParam()) {
      auto* folders = new FolderList;
      spy_ = std::make_unique<QSignalSpy>(folders, &FolderList::filesDropped);
      list_.reset(folders);
    } else {
      auto* files = new FileList;
      spy_ = std::make_unique<QSignalSpy>(files, &FileList::filesDropped);
      list_.reset(files);
    }
    list_->resize(200, 300);
    list_->show();
  }

  std::unique_ptr<QListWidget> list_;
  // Declared after the list, so it is destroyed before the object it watches.
  std::unique_ptr<QSignalSpy> spy_;
};

TEST_P(ListDrops, HandOverTheDroppedFilesInOrderAsACopy) {
  TempFolder t;
  const QStringList paths{t.write(u"one.bin"_s, "1"), t.write(u"two.bin"_s, "2"),
                          t.write(u"three.bin"_s, "3")};
  // Shift proposes a move; the list answers with a copy, so the source keeps its files.
  for (auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    // Cleared for each pass, so the count below belongs to this drop alone.
    spy_->clear();
    DropOutcome outcome = dragAndDrop(list_.get(), *uriList(fileUrls(paths)), modifiers);
    // An item view receives drags through its viewport, so either widget may be the one addressed.
    EXPECT_TRUE(outcome.receiver == list_.get() || outcome.receiver == list_->viewport());
    EXPECT_TRUE(outcome.dropAccepted);
    EXPECT_EQ(outcome.action, Qt::CopyAction);
    ASSERT_EQ(spy_->count(), 1);
    EXPECT_EQ(spy_->at(0).at(0).toStringList(), paths);
  }
  for (const QString& p : paths) EXPECT_TRUE(QFile::exists(p));
}

TEST_P(ListDrops, RefuseDragsThatCarryNoFile) {
  QMimeData text;
  text.setText(u"/tmp/b.txt"_s);
  auto web = uriList({QUrl(u"https://example.org/movie.avi"_s)});
  for (const QMimeData* data :
       {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(web.get())}) {
    DropOutcome outcome = dragAndDrop(list_.get(), *data);
    // Shows that the drag did reach a widget, so the refusal is an answer and not a missed target.
    EXPECT_NE(outcome.receiver, nullptr);
    EXPECT_FALSE(outcome.enterAccepted);
  }
  // A source that offers only a move is refused too: accepting it could cost the user the file.
  TempFolder t;
  auto file = uriList(fileUrls({t.write(u"x"_s, "x")}));
  // With only a move on offer, neither copy nor link can be chosen, although the file itself is
  // local.
  EXPECT_FALSE(dragAndDrop(list_.get(), *file, {}, Qt::MoveAction).enterAccepted);
  // None of the three refused drags may hand over paths.
  EXPECT_EQ(spy_->count(), 0);
}

// Bool runs every test for both lists; the generator names the runs after the list instead of a
// number.
INSTANTIATE_TEST_SUITE_P(FolderAndFileList, ListDrops, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Folders" : "Files"; });
