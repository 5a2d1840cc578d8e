// The POSIX file services between runs: the hold on an output folder and the naming lock of a
// folder. Two service objects stand for two runs: their locks belong to their own open folders,
// so they keep each other out as two processes do; a child process shows what a kill leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "tests/mounted_fs.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Runs `step`; the kind of the failure it raised, or nothing when it raised none.
template <typename Step>
std::optional<FailureKind> failureKindOf(Step step) {
  try {
    step();
  } catch (const RuntimeFailure& failure) {
    return failure.kind();
  }
  return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// True when an exclusive flock of the folder `path` could be had right now (and is let go of).
bool namingLockFree(const QString& path) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(PosixFolders, HoldFolderMakesOrTakesARealFolderOnly) {
  TempFolder temp;
  auto first = makeSystemFileServices();
  auto second = makeSystemFileServices();
  const QString folder = temp.file(u"tesselon"_s);
  EXPECT_TRUE(first->holdFolder(folder));    // made by this run
  EXPECT_FALSE(second->holdFolder(folder));  // made by another: taken as it is
  EXPECT_TRUE(QFileInfo(folder).isDir());

  // Anything else under the name is refused as a taken name, a link to a folder included.
  const QString file = temp.write(u"plain/tesselon"_s, "x");
  QDir().mkpath(temp.file(u"elsewhere"_s));
  QDir().mkpath(temp.file(u"linked"_s));
  ASSERT_TRUE(QFile::link(temp.file(u"elsewhere"_s), temp.file(u"linked/tesselon"_s)));
  for (const QString& taken : {file, temp.file(u"linked/tesselon"_s)}) {
    EXPECT_EQ(failureKindOf([&] { first->holdFolder(taken); }), FailureKind::kExists)
        << taken.toStdString();
  }
  EXPECT_EQ(failureKindOf([&] { first->holdFolder(temp.file(u"no/tesselon"_s)); }),
            FailureKind::kNotFound);
  EXPECT_EQ(readFile(file), "x");
  EXPECT_TRUE(QFileInfo(temp.file(u"elsewhere"_s)).isDir());
}

TEST(PosixFolders, RemoveFolderTakesOnlyAnEmptyFolderNoOtherRunHolds) {
  struct Case {
    const char* name;
    bool otherRunHolds;  // a second run holds the folder (filling it with unnamed files)
    bool fileInside;     // a file stands in it
    bool madeAgain;      // someone removed it and made another folder under the name
    bool otherLetGo;     // the second run let go of it before the removal
    bool removed;
  };
  const Case cases[] = {
      {"alone and empty", false, false, false, false, true},
      {"held by another run", true, false, false, false, false},
      {"let go of by the other run", true, false, false, true, true},
      {"a file inside", false, true, false, false, false},
      {"another folder now", false, false, true, false, false},
  };
  // On the temporary folder's file system, and on exFAT where it can be mounted (FUSE keeps
  // the locks in the kernel's own table there).
  std::string whyNoExfat;
  std::unique_ptr<ExfatMount> exfat = ExfatMount::make(64, &whyNoExfat);
  TempFolder base;
  QStringList places{base.path()};
  if (exfat) places << exfat->path();
  for (const Case& c : cases) {
    for (const QString& place : places) {
      SCOPED_TRACE(std::string(c.name) + " in " + place.toStdString());
      const QString folder = place + u"/tesselon"_s;
      auto run = makeSystemFileServices();
      auto other = makeSystemFileServices();
      ASSERT_TRUE(run->holdFolder(folder));
      if (c.otherRunHolds) {
        ASSERT_FALSE(other->holdFolder(folder));
      }
      if (c.otherLetGo) other->releaseFolder(folder);
      const QString mine = folder + u"/mine.txt"_s;
      if (c.fileInside) writeFile(mine, "user");
      if (c.madeAgain) {
        ASSERT_TRUE(QDir().rmdir(folder));
        ASSERT_TRUE(QDir().mkdir(folder));
      }
      std::optional<FailureKind> failed = failureKindOf([&] { run->removeFolder(folder); });
      EXPECT_EQ(!failed.has_value(), c.removed);
      EXPECT_EQ(QFileInfo(folder).isDir(), !c.removed);
      if (c.fileInside) {
        EXPECT_EQ(readFile(mine), "user");
        QFile::remove(mine);
      }
      other->releaseFolder(folder);
      QDir().rmdir(folder);
    }
  }
  if (!exfat) std::cout << "[ skipped  ] the exFAT half: " << whyNoExfat << "\n";
}

TEST(PosixFolders, AKilledRunsHoldGoesWithIt) {
  TempFolder temp;
  const QString folder = temp.file(u"tesselon"_s);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other run: holds the folder, says so, and waits to be killed.
    auto files = makeSystemFileServices();
    files->holdFolder(folder);
    char c = 'h';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  auto run = makeSystemFileServices();
  EXPECT_FALSE(run->holdFolder(folder));
  EXPECT_EQ(failureKindOf([&] { run->removeFolder(folder); }), FailureKind::kOther);  // EBUSY
  EXPECT_TRUE(QFileInfo(folder).isDir());

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(run->holdFolder(folder));
  EXPECT_EQ(failureKindOf([&] { run->removeFolder(folder); }), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PosixFolders, TheNamingLockKeepsOthersOutNestsAndGoes) {
  TempFolder temp;
  auto run = makeSystemFileServices();
  const QString folder = temp.path();
  ASSERT_TRUE(namingLockFree(folder));
  {
    std::unique_ptr<FolderLock> outer = run->lockFolder(folder);
    EXPECT_FALSE(namingLockFree(folder));
    {
      // A rename inside a commit takes it again: it must not wait for itself.
      std::unique_ptr<FolderLock> inner = run->lockFolder(folder + u"/"_s);
      EXPECT_FALSE(namingLockFree(folder));
    }
    EXPECT_FALSE(namingLockFree(folder));  // the outer lock still holds
    // Renames under it work, and still refuse a taken name.
    const QString a = temp.write(u"a"_s, "A"), b = temp.write(u"b"_s, "B");
    EXPECT_EQ(failureKindOf([&] { run->rename(a, b); }), FailureKind::kExists);
    run->rename(a, temp.file(u"c"_s));
    EXPECT_EQ(readFile(temp.file(u"c"_s)), "A");
    EXPECT_EQ(readFile(b), "B");
  }
  EXPECT_TRUE(namingLockFree(folder));
}

// True when /proc/locks shows a process waiting for the flock of the folder `st`.
bool someoneWaitsFor(const struct stat& st) {
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// exFAT can neither rename without replacing nor link: the rename tests the name and renames
// under the folder's naming lock. Another run holds that lock and names the file meanwhile; the
// rename, let in after it, must find the name taken.
TEST(PosixFoldersOnExfat, TheFallbackRenameWaitsForTheNamingLockAndRefusesTheName) {
  std::string whyNot;
  std::unique_ptr<ExfatMount> exfat = ExfatMount::make(64, &whyNot);
  if (!exfat) GTEST_SKIP() << whyNot;
  const QString folder = exfat->path();
  const QString from = folder + u"/.part"_s, to = folder + u"/movie.avi"_s;
  writeFile(from, "ours");
  auto files = makeSystemFileServices();

  int other = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  struct stat st;
  ASSERT_EQ(::fstat(other, &st), 0);
  std::optional<FailureKind> failed;
  std::atomic<bool> done = false;
  std::thread renaming([&] {
    failed = failureKindOf([&] { files->rename(from, to); });
    done = true;
  });
  // Polled, not timed: the rename is seen waiting in the kernel's table of locks, or it ended
  // without waiting.
  while (!someoneWaitsFor(st)) {
    if (done) {
      ADD_FAILURE() << "the rename did not wait for the naming lock";
      break;
    }
    ::usleep(50);
  }
  writeFile(to, "theirs");  // the other run's file, named under its lock
  ::flock(other, LOCK_UN);
  ::close(other);
  renaming.join();

  EXPECT_EQ(failed, FailureKind::kExists);
  EXPECT_EQ(readFile(to), "theirs");
  EXPECT_EQ(readFile(from), "ours");
}

}  // namespace

// What the real file services report carries its kind, so that callers decide by kind.
TEST(PosixFileServices, FailuresCarryTheirKind) {
  TempFolder temp;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  auto kindOf = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const RuntimeFailure& failure) {
      return failure.kind();
    }
    return FailureKind::kOther;
  };
  const QString a = temp.write(u"a"_s, "a"), b = temp.write(u"b"_s, "b");
  EXPECT_EQ(kindOf([&] { files->lengthOf(temp.file(u"none"_s)); }), FailureKind::kNotFound);
  EXPECT_EQ(kindOf([&] { files->rename(a, b); }), FailureKind::kExists);
  EXPECT_EQ(kindOf([&] { files->createFolder(temp.path()); }), FailureKind::kExists);
  const FileNumber n = files->freeNumber();
  ASSERT_TRUE(files->openUnnamed(n, temp.file(u"c"_s)));
  EXPECT_EQ(kindOf([&] { files->nameUnnamed(n, b); }), FailureKind::kExists);
  files->close(n);
}

// A name that is not UTF-8 (written by another program, or under another locale) is listed as
// the bytes it has, and those bytes open it, rename it and remove it: nothing of it is replaced.
TEST(PosixFileServices, NamesThatAreNotUtf8KeepTheirBytes) {
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  const std::string name = "\xFF\xFEpiece \x83\x65.tsp";  // Latin-1 bytes and Windows-31J "テ"
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  EXPECT_EQ(files->find(folder, std::string("*.tsp"), Listing::kFiles),
            std::vector<std::string>{name});
  EXPECT_EQ(files->find(folder, std::string("??piece ??.TSP"), Listing::kFiles),
            std::vector<std::string>{name});
  EXPECT_EQ(files->lengthOf(path), 3);
  const FileNumber n = files->freeNumber();
  files->open(n, path, OpenMode::kBinaryRead);
  EXPECT_EQ(files->readAll(n), "abc");
  files->close(n);
  const std::string renamed = folder + "/\xFF.tsp";
  files->rename(path, renamed);
  EXPECT_FALSE(files->exists(path));
  EXPECT_TRUE(files->isFile(renamed));
  files->remove(renamed);
  EXPECT_EQ(files->find(folder, std::string("*"), Listing::kFiles), std::vector<std::string>{});
}

}  // namespace tesselon
