// The POSIX file services between runs: the hold on an output folder and the naming lock of a
// folder. Two service objects stand for two runs: their locks belong to their own open folders,
// so they keep each other out as two processes do; a child process shows what a kill leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/failure.h"
#include "platform/file_services.h"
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
    bool otherRunHolds;     // a second run holds the folder (filling it with unnamed files)
    bool fileInside;        // a file stands in it
    bool madeAgain;         // someone removed it and made another folder under the name
    bool otherLetGo;        // the second run let go of it before the removal
    bool removed;
  };
  const Case cases[] = {
      {"alone and empty", false, false, false, false, true},
      {"held by another run", true, false, false, false, false},
      {"let go of by the other run", true, false, false, true, true},
      {"a file inside", false, true, false, false, false},
      {"another folder now", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const QString folder = temp.file(u"tesselon"_s);
    auto run = makeSystemFileServices();
    auto other = makeSystemFileServices();
    ASSERT_TRUE(run->holdFolder(folder));
    if (c.otherRunHolds) ASSERT_FALSE(other->holdFolder(folder));
    if (c.otherLetGo) other->releaseFolder(folder);
    if (c.fileInside) temp.write(u"tesselon/mine.txt"_s, "user");
    if (c.madeAgain) {
      ASSERT_TRUE(QDir().rmdir(folder));
      ASSERT_TRUE(QDir().mkdir(folder));
    }
    std::optional<FailureKind> failed = failureKindOf([&] { run->removeFolder(folder); });
    EXPECT_EQ(!failed.has_value(), c.removed);
    EXPECT_EQ(QFileInfo(folder).isDir(), !c.removed);
    if (c.fileInside) EXPECT_EQ(readFile(temp.file(u"tesselon/mine.txt"_s)), "user");
  }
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

}  // namespace

}  // namespace tesselon
