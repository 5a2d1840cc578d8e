// A real full disk: a small tmpfs is mounted, filled to a chosen level, and split into and
// joined into until space or inodes run out. Each run must keep the promises with the real file
// system: what was there stays as it was, the space is given back, the user is told what
// failed, and no completion is reported. Mounting needs root; without it the tests skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <iostream>

#include "app/form1.h"
#include "join/chain_joiner.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/fault_runs.h"
#include "tests/folder_snapshot.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

constexpr qint64 kPage = 4096;  // tmpfs counts space in pages

// A tmpfs mounted for one test and unmounted after it.
class SmallDisk {
 public:
  // Mounts a tmpfs of `pages` pages and `inodes` inodes; empty with the reason when it cannot.
  static std::unique_ptr<SmallDisk> mount(qint64 pages, int inodes, std::string* whyNot) {
    auto disk = std::unique_ptr<SmallDisk>(new SmallDisk);
    QByteArray at = QFile::encodeName(disk->point_.path());
    QByteArray options = "size=" + QByteArray::number(pages * kPage) +
                         ",nr_inodes=" + QByteArray::number(inodes) + ",mode=0700";
    if (::mount("tesselon-test", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
      *whyNot =
          std::string("cannot mount a tmpfs on ") + at.constData() + ": " + std::strerror(errno);
      return nullptr;
    }
    disk->mounted_ = true;
    return disk;
  }

  ~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(point_.path()).constData(), MNT_DETACH);
  }

  QString path() const { return point_.path(); }
  QString file(const QString& name) const { return point_.file(name); }

  qint64 freePages() const {
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0) return -1;
    return static_cast<qint64>(st.f_bfree) * st.f_frsize / kPage;
  }
  qint64 freeInodes() const {
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0) return -1;
    return static_cast<qint64>(st.f_ffree);
  }

  // Deletes everything on the disk.
  void clear() {
    QDir root(path());
    for (const QFileInfo& e : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot)) {
      if (e.isDir() && !e.isSymLink()) {
        QDir(e.filePath()).removeRecursively();
      } else {
        QFile::remove(e.filePath());
      }
    }
  }

  // Fills the disk with a filler file until exactly `pages` pages are free.
  void leaveFreePages(qint64 pages) {
    QByteArray filler = QFile::encodeName(file(u"filler"_s));
    int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    QByteArray page(kPage, 'f');
    while (::write(fd, page.constData(), page.size()) == page.size()) {
    }
    off_t size = ::lseek(fd, 0, SEEK_END) / kPage * kPage;
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - pages * kPage)), 0);
    ::close(fd);
    ASSERT_EQ(freePages(), pages);
  }

  // Uses inodes with empty files until exactly `inodes` are free.
  void leaveFreeInodes(qint64 inodes) {
    for (int i = 0; freeInodes() > inodes; ++i) {
      QByteArray name = QFile::encodeName(file(u"inode-"_s + QString::number(i)));
      int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      ::close(fd);
    }
    ASSERT_EQ(freeInodes(), inodes);
  }

 private:
  SmallDisk() = default;
  TempFolder point_;
  bool mounted_ = false;
};

const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

struct DiskCase {
  const char* name;
  bool window;         // through the window's handler rather than the units
  bool selfRestoring;  // the self-restoring form rather than the chained one
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "mounting a small tmpfs needs root; run the suite as root (as CI does) "
                      "to test a real full disk";
    }
  }

  // Mounts the disk, or skips the test with the reason.
  bool mountDisk(qint64 pages, int inodes) {
    std::string whyNot;
    disk_ = SmallDisk::mount(pages, inodes, &whyNot);
    if (!disk_) {
      skipReason_ = whyNot;
      return false;
    }
    return true;
  }

  // The disk holds a user's file and, with `earlierPiece`, an earlier split's first piece; no
  // failing run may touch them.
  void putEarlierFiles(bool earlierPiece) {
    QDir().mkpath(disk_->file(u"out"_s));
    if (earlierPiece) {
      QDir().mkpath(disk_->file(u"out/tesselon"_s));
      QFile earlier(disk_->file(u"out/tesselon/file_0001.tsl"_s));
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("an earlier first piece");
    }
    QFile notes(disk_->file(u"out/notes.txt"_s));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(patternBytes(6000, 5));
  }

  RunOutcome split(const QString& source, const QString& sizeText) {
    SplitSettings s;
    s.source = source.toStdString();
    s.baseName = (u"movie.avi"_s).toStdString();
    s.sizeText = sizeText.toStdString();
    s.outputLocation = disk_->file(u"out"_s).toStdString();
    return split(s);
  }

  RunOutcome split(const SplitSettings& s) {
    const DiskCase& c = GetParam();
    if (c.window) return splitThroughWindow(makeSystemFileServices(), s, c.selfRestoring);
    auto files = makeSystemFileServices();
    if (c.selfRestoring) return splitThroughUnits(*files, s, SelfRestoringForm());
    return splitThroughUnits(*files, s, ChainedForm());
  }

  // The names of the files a complete split into `out` consists of, checked to hold the
  // source: the chain, or the raw pieces and both scripts (the shell script is run).
  QStringList completeOutput(const QString& out, const QByteArray& sourceBytes) {
    if (!GetParam().selfRestoring) {
      QString reason;
      auto chain = followChain(piecesInFolder(out), u"file_0001.tsl"_s, &reason);
      EXPECT_TRUE(chain) << reason.toStdString();
      if (!chain) return {};
      EXPECT_EQ(chain->data, sourceBytes);
      return chain->pieceNames;
    }
    QStringList names{u"movie.avi.bat"_s, u"movie.avi.sh"_s};
    QByteArray joined;
    for (int n = 1; QFile::exists(out + u"/file_"_s + QString::number(n).rightJustified(4, u'0') +
                                  u".tsl"_s);
         ++n) {
      names.append(u"file_"_s + QString::number(n).rightJustified(4, u'0') + u".tsl"_s);
      joined += readFile(out + u"/"_s + names.last());
    }
    EXPECT_EQ(joined, sourceBytes);
    EXPECT_TRUE(QFile::exists(out + u"/movie.avi.bat"_s));
    QByteArray err;
    // Restoring needs room of its own: it runs in a copy of the output outside the small disk.
    TempFolder copy;
    for (const QString& n : names) QFile::copy(out + u"/"_s + n, copy.file(n));
    EXPECT_EQ(runProgram(u"/bin/sh"_s, {u"movie.avi.sh"_s}, nullptr, &err, copy.path()), 0)
        << err.toStdString();
    EXPECT_EQ(readFile(copy.file(u"movie.avi"_s)), sourceBytes);
    return names;
  }

  // The promises after one run over a disk that held `before` and had `freeBefore` pages free.
  void checkRun(const RunOutcome& o, const FolderSnapshot& before, const QByteArray& sourceBytes,
                const QString& why) {
    SCOPED_TRACE(why.toStdString());
    FolderSnapshot after = takeSnapshot(disk_->path());
    EXPECT_FALSE(o.pointerLeftBusy);
    EXPECT_FALSE(o.busyLeftSet);
    if (o.failed) {
      ++failures_;
      EXPECT_TRUE(o.told.contains(kNoSpace)) << o.told.toStdString();
      EXPECT_TRUE(o.told.contains(disk_->path())) << o.told.toStdString();
      EXPECT_FALSE(o.completionShown);
      EXPECT_EQ(snapshotDifferences(before, after, true), QStringList());
      return;
    }
    ++successes_;
    EXPECT_TRUE(o.completionShown || !GetParam().window);
    QStringList names = completeOutput(disk_->file(u"out/tesselon"_s), sourceBytes);
    ASSERT_FALSE(names.isEmpty());
    FolderSnapshot others = before;
    for (const QString& n : names) others.erase(u"out/tesselon/"_s + n);
    EXPECT_EQ(changedEntries(others, after), QStringList());
  }

  void report(const char* what) {
    std::cout << "[ disk     ] " << what << " (" << GetParam().name << "): " << failures_
              << " runs out of space kept every promise, " << successes_ << " runs completed\n";
  }

  std::unique_ptr<SmallDisk> disk_;
  std::string skipReason_;
  int failures_ = 0;
  int successes_ = 0;
};

}  // namespace

// Every fill level from a full disk up to one with room for the whole split: the split runs out
// of space at each point of its work in turn (first piece, a middle piece, the end piece).
TEST_P(FullDisk, SplitRunsOutOfSpaceAtEveryFillLevel) {
  if (!mountDisk(64, 256)) GTEST_SKIP() << skipReason_;
  TempFolder outside;
  QByteArray sourceBytes = patternBytes(45000, 9);  // 4 pieces of 10020 bytes and 5016 bytes
  QString source = outside.write(u"movie.avi"_s, sourceBytes);
  putEarlierFiles(true);
  // The pieces, the checksum file, the scripts of the self-restoring form, and the record of a
  // commit that moves the earlier piece aside: room for them all comes within these levels.
  for (qint64 level = 0; level <= 24; ++level) {
    disk_->leaveFreePages(level);
    FolderSnapshot before = takeSnapshot(disk_->path());
    RunOutcome o = split(source, u"10"_s);
    if (o.failed) {
      EXPECT_EQ(disk_->freePages(), level) << "space not given back";
    }
    checkRun(o, before, sourceBytes, u"free pages: "_s + QString::number(level));
    EXPECT_EQ(readFile(source), sourceBytes);
    if (!o.failed) break;
  }
  EXPECT_GT(failures_, 10);
  EXPECT_EQ(successes_, 1) << "no fill level left room for the split";
  report("split, free pages 0 and up");
}

// Every count of free inodes from none up: each new piece, staging file and folder needs one.
TEST_P(FullDisk, SplitRunsOutOfInodesAtEveryLevel) {
  if (!mountDisk(256, 64)) GTEST_SKIP() << skipReason_;
  TempFolder outside;
  QByteArray sourceBytes = patternBytes(4500, 2);
  QString source = outside.write(u"movie.avi"_s, sourceBytes);
  for (qint64 level = 0; level <= 12; ++level) {
    // A fresh output each time, so that the folder's creation is at stake as well.
    disk_->clear();
    putEarlierFiles(false);
    disk_->leaveFreeInodes(level);
    FolderSnapshot before = takeSnapshot(disk_->path());
    RunOutcome o = split(source, u"1"_s);
    if (o.failed) {
      // The output folder may stay, empty, as a split creates it first; nothing else may.
      int folder =
          !before.contains(u"out/tesselon"_s) && QFile::exists(disk_->file(u"out/tesselon"_s));
      EXPECT_EQ(disk_->freeInodes(), level - folder) << "inodes not given back";
    }
    checkRun(o, before, sourceBytes, u"free inodes: "_s + QString::number(level));
    if (!o.failed) break;
  }
  EXPECT_GT(failures_, 3);
  EXPECT_EQ(successes_, 1) << "no level left room for the split";
  report("split, free inodes 0 and up");
}

// Splits of ever larger files into the same disk, each kept, until the disk is full: every
// earlier output stays whole when the last split runs out of space.
TEST_P(FullDisk, SplitsUntilTheDiskIsFullKeepEveryEarlierOutput) {
  if (!mountDisk(48, 256)) GTEST_SKIP() << skipReason_;
  TempFolder outside;
  std::vector<QString> outputs;
  for (int round = 0; round < 20; ++round) {
    QByteArray bytes = patternBytes(5000 * (round + 1), round);
    QString source = outside.write(u"movie.avi"_s, bytes);
    SplitSettings s;
    s.source = source.toStdString();
    s.baseName = (u"movie.avi"_s).toStdString();
    s.sizeText = (u"4"_s).toStdString();
    s.outputLocation = (disk_->file(u"round-"_s + QString::number(round))).toStdString();
    QDir().mkpath(QString::fromStdString(s.outputLocation));
    FolderSnapshot before = takeSnapshot(disk_->path());
    RunOutcome o = split(s);
    if (!o.failed) {
      ++successes_;
      continue;
    }
    ++failures_;
    EXPECT_TRUE(o.told.contains(kNoSpace)) << o.told.toStdString();
    EXPECT_FALSE(o.completionShown);
    EXPECT_EQ(snapshotDifferences(before, takeSnapshot(disk_->path()), true), QStringList());
    break;
  }
  EXPECT_EQ(failures_, 1) << "the disk never filled up";
  EXPECT_GT(successes_, 1);
  report("splits until full");
}

INSTANTIATE_TEST_SUITE_P(Runs, FullDisk,
                         ::testing::Values(DiskCase{"chained_units", false, false},
                                           DiskCase{"chained_window", true, false},
                                           DiskCase{"self_restoring_units", false, true},
                                           DiskCase{"self_restoring_window", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Joins into a disk that fills up: the pieces lie on the small disk, and the rebuilt file has to
// go there too. Every fill level from none up to room for the whole file.
class FullDiskJoin : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "mounting a small tmpfs needs root; run the suite as root (as CI does) "
                      "to test a real full disk";
    }
  }
};

TEST_P(FullDiskJoin, JoinRunsOutOfSpaceAtEveryFillLevel) {
  const bool window = GetParam();
  std::string whyNot;
  auto disk = SmallDisk::mount(64, 256, &whyNot);
  if (!disk) GTEST_SKIP() << whyNot;
  TempFolder outside;
  const QByteArray sourceBytes = patternBytes(45000, 6);  // 5 pieces, 11 pages rebuilt
  SplitSettings s;
  s.source = outside.write(u"movie.avi"_s, sourceBytes).toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"10"_s).toStdString();
  s.outputLocation = disk->path().toStdString();
  {
    auto files = makeSystemFileServices();
    ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  }
  const QString out = disk->file(u"tesselon"_s) + u"/"_s;
  const QString first = out + u"file_0001.tsl"_s;
  int failures = 0, successes = 0;
  for (qint64 level = 0; level <= 14; ++level) {
    SCOPED_TRACE("free pages: " + std::to_string(level));
    disk->leaveFreePages(level);
    FolderSnapshot before = takeSnapshot(disk->path());
    RunOutcome o;
    if (window) {
      auto services = std::make_unique<RecordingWindowServices>();
      RecordingWindowServices& shown = *services;
      Form1 form(std::move(services), makeSystemFileServices());
      form.Form_Load(first);
      for (const auto& m : shown.messages) {
        if (m.text == u"完了しました。"_s || m.text.startsWith(u"完了しました。\n"_s)) {
          o.completionShown = true;
        } else {
          o.failed = true;
          o.told += m.text;
        }
      }
      o.pointerLeftBusy = shown.busy;
      EXPECT_EQ(shown.ended, !o.failed);
    } else {
      auto files = makeSystemFileServices();
      chain::ChainJoiner joiner(*files);
      try {
        EXPECT_EQ(joiner.join(first.toStdString()), chain::ChainEnd::kComplete);
      } catch (const RuntimeFailure& failure) {
        o.failed = true;
        o.told = words::messageOf(failure);
      }
    }
    EXPECT_FALSE(o.pointerLeftBusy);
    FolderSnapshot after = takeSnapshot(disk->path());
    // A failed join leaves the folder exactly as it was: no temporary file fills the disk.
    if (o.failed) {
      ++failures;
      EXPECT_TRUE(o.told.contains(kNoSpace) && o.told.contains(out + u"movie.avi"_s))
          << o.told.toStdString();
      EXPECT_FALSE(o.completionShown);
      EXPECT_EQ(snapshotDifferences(before, after, false), QStringList());
      continue;
    }
    ++successes;
    EXPECT_TRUE(o.completionShown || !window);
    EXPECT_EQ(readFile(out + u"movie.avi"_s), sourceBytes);
    after.erase(u"tesselon/movie.avi"_s);
    EXPECT_EQ(snapshotDifferences(before, after, false), QStringList());
    break;
  }
  EXPECT_GT(failures, 8);
  EXPECT_EQ(successes, 1) << "no fill level left room for the join";
  std::cout << "[ disk     ] join, free pages 0 and up (" << (window ? "start-up" : "units")
            << "): " << failures << " runs out of space kept every promise, " << successes
            << " runs completed\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, FullDiskJoin, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "start_up" : "units"; });
