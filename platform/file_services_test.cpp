// The file services' contract, run over every implementation that claims it: the system's,
// the in-memory one of the fuzz targets, and the fault-forcing double with no fault armed (which
// must then be the system's, unchanged). Each test works on a temporary folder; with the
// in-memory services the same paths name a tree in memory.
#include "platform/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <functional>
#include <thread>
#include <tuple>

#include "platform/failure.h"
#include "tests/support/fault_file_services.h"
#include "tests/support/memory_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

enum class Backing { kSystem, kMemory, kFaultDoubleOverSystem };

struct Implementation {
  const char* name;
  Backing backing;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}

constexpr Implementation kImplementations[] = {
    {"system", Backing::kSystem},
    {"memory", Backing::kMemory},
    {"fault_double", Backing::kFaultDoubleOverSystem},
};

// The services under test, with the means to set up and look at their files from outside.
class FileServicesFixture {
 protected:
  explicit FileServicesFixture(Backing backing) {
    switch (backing) {
      case Backing::kSystem:
        files = makeSystemFileServices();
        break;
      case Backing::kMemory: {
        auto memory = std::make_unique<MemoryFileServices>();
        memory->putFolder(temp.path());
        memory_ = memory.get();
        files = std::move(memory);
        break;
      }
      case Backing::kFaultDoubleOverSystem:
        files = std::make_unique<FaultFileServices>();
        break;
    }
  }

  // True for services on the disk: devices, hard links, sparse files and programs that run
  // exist only there.
  bool onDisk() const { return memory_ == nullptr; }

  FileNumber openNew(const QString& path, OpenMode mode) {
    FileNumber n = files->freeNumber();
    files->open(n, path, mode);
    return n;
  }

  // Puts `bytes` under `name` in the folder, creating folders on the way; returns its path.
  QString write(const QString& name, const QByteArray& bytes) {
    if (onDisk()) return temp.write(name, bytes);
    memory_->putFile(temp.file(name), bytes);
    return temp.file(name);
  }

  // The whole content of the file `path` (following links); fails the test when there is none.
  QByteArray contents(const QString& path) {
    if (onDisk()) return readFile(path);
    std::optional<QByteArray> bytes = memory_->contents(path);
    EXPECT_TRUE(bytes.has_value()) << "no file " << path.toStdString();
    return bytes.value_or(QByteArray());
  }

  // True when a file or folder stands under `path` (following links).
  bool present(const QString& path) {
    if (onDisk()) return QFile::exists(path);
    return memory_->contents(path).has_value() ||
           memory_->entries().contains(MemoryFileServices::normalised(path));
  }

  void makeLink(const QString& target, const QString& link) {
    if (!onDisk()) return memory_->putLink(link, target);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
  }

  // True when the file `path` may be run as a program by its owner.
  bool executable(const QString& path) {
    if (!onDisk()) return memory_->entries()[MemoryFileServices::normalised(path)].executable;
    struct stat st = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & S_IXUSR;
  }

  TempFolder temp;
  std::unique_ptr<FileServices> files;

 private:
  MemoryFileServices* memory_ = nullptr;  // the in-memory services under test, if they are
};

// GoogleTest's base comes first, so that the parameter is there when the fixture is built.
class FileServicesTest : public ::testing::TestWithParam<Implementation>,
                         public FileServicesFixture {
 protected:
  FileServicesTest() : FileServicesFixture(GetParam().backing) {}
};

INSTANTIATE_TEST_SUITE_P(Implementations, FileServicesTest, ::testing::ValuesIn(kImplementations),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `step` and returns the failure it raised; fails the test when it raised none.
template <typename Step>
RuntimeFailure failureOf(Step step) {
  try {
    step();
  } catch (const RuntimeFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no RuntimeFailure was raised";
  return RuntimeFailure(std::string(), std::string(), std::string());
}

TEST_P(FileServicesTest, BinaryReadFailsOnMissingFileAndCreatesNothing) {
  QString path = temp.file(u"missing.bin"_s);
  RuntimeFailure failure = failureOf([&] { openNew(path, OpenMode::kBinaryRead); });
  EXPECT_EQ(QString::fromStdString(failure.path()), path);
  EXPECT_EQ(failure.kind(), FailureKind::kNotFound);
  EXPECT_TRUE(QString::fromStdString(failure.message()).startsWith(path + u": "_s));
  EXPECT_FALSE(present(path));
}

TEST_P(FileServicesTest, BinaryReadRefusesWriting) {
  QString path = write(u"a.bin"_s, "abc");
  FileNumber n = openNew(path, OpenMode::kBinaryRead);
  EXPECT_THROW(files->write(n, "x", 1), RuntimeFailure);
  files->close(n);
  EXPECT_EQ(contents(path), QByteArray("abc"));
}

TEST_P(FileServicesTest, BinaryWriteCreatesMissingAndKeepsExistingBytes) {
  QString fresh = temp.file(u"fresh.bin"_s);
  FileNumber n = openNew(fresh, OpenMode::kBinaryWrite);
  EXPECT_EQ(files->length(n), 0);
  files->writeBytes(n, "hello");
  files->close(n);
  EXPECT_EQ(contents(fresh), QByteArray("hello"));

  QString existing = write(u"existing.bin"_s, "0123456789");
  n = openNew(existing, OpenMode::kBinaryWrite);
  EXPECT_EQ(files->length(n), 10);
  files->writeBytes(n, "ab");  // at the first byte, over the old ones
  files->seek(n, 8);
  EXPECT_EQ(files->readBytes(n, 2), "89");
  files->close(n);
  EXPECT_EQ(contents(existing), QByteArray("ab23456789"));
}

TEST_P(FileServicesTest, BinaryNewCreatesAndRefusesATakenName) {
  QString path = temp.file(u"new.bin"_s);
  FileNumber n = openNew(path, OpenMode::kBinaryNew);
  files->writeBytes(n, "new");
  files->close(n);
  EXPECT_EQ(contents(path), QByteArray("new"));

  RuntimeFailure failure = failureOf([&] { openNew(path, OpenMode::kBinaryNew); });
  EXPECT_EQ(QString::fromStdString(failure.path()), path);
  EXPECT_EQ(contents(path), QByteArray("new"));
}

TEST_P(FileServicesTest, OutputCreatesOrEmpties) {
  QString path = write(u"out.txt"_s, "a long earlier content");
  FileNumber n = openNew(path, OpenMode::kOutput);
  EXPECT_EQ(files->length(n), 0);
  files->writeBytes(n, "short\r\n");
  files->close(n);
  EXPECT_EQ(contents(path), QByteArray("short\r\n"));

  QString fresh = temp.file(u"fresh.txt"_s);
  files->close(openNew(fresh, OpenMode::kOutput));
  EXPECT_TRUE(present(fresh));
  EXPECT_EQ(files->lengthOf(fresh), 0);
}

TEST_P(FileServicesTest, InputReadsTheWholeContent) {
  QByteArray content = patternBytes(200000, 7);  // several read steps of readAll
  QString path = write(u"in.txt"_s, content);
  FileNumber n = openNew(path, OpenMode::kInput);
  files->readBytes(n, 10);
  // From the first byte, whatever the position.
  EXPECT_EQ(QByteArray::fromStdString(files->readAll(n)), content);
  EXPECT_THROW(files->readBytes(n, 1), RuntimeFailure);  // the position is at the end
}

TEST_P(FileServicesTest, OpeningAFolderFailsInEveryMode) {
  for (OpenMode mode : {OpenMode::kBinaryRead, OpenMode::kBinaryWrite, OpenMode::kOutput,
                        OpenMode::kInput, OpenMode::kBinaryNew}) {
    EXPECT_THROW(openNew(temp.path(), mode), RuntimeFailure) << static_cast<int>(mode);
  }
}

TEST_P(FileServicesTest, ReadPastTheEndFailsWithThePath) {
  QString path = write(u"short.bin"_s, "abcde");
  FileNumber n = openNew(path, OpenMode::kBinaryRead);
  char data[8];
  files->read(n, data, 3);
  EXPECT_EQ(QByteArray(data, 3), QByteArray("abc"));
  RuntimeFailure failure = failureOf([&] { files->read(n, data, 3); });
  EXPECT_EQ(QString::fromStdString(failure.path()), path);
  EXPECT_EQ(failure.kind(), FailureKind::kEndedEarly);
  files->seek(n, 5);
  EXPECT_THROW(files->read(n, data, 1), RuntimeFailure);
  files->read(n, data, 0);  // nothing asked, nothing missing
}

TEST_P(FileServicesTest, NumbersAreFreeUntilOpenedAndAfterClose) {
  QString path = write(u"a.bin"_s, "a");
  FileNumber first = openNew(path, OpenMode::kBinaryRead);
  FileNumber second = openNew(path, OpenMode::kBinaryRead);
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(failureOf([&] { files->open(first, path, OpenMode::kBinaryRead); }).kind(),
            FailureKind::kNumberInUse);
  EXPECT_EQ(failureOf([&] { files->open(0, path, OpenMode::kBinaryRead); }).kind(),
            FailureKind::kNumberInUse);
  files->close(first);
  files->close(first);  // not open any more: nothing happens
  EXPECT_EQ(files->freeNumber(), first);
  files->closeAll();
  EXPECT_EQ(failureOf([&] { files->length(second); }).kind(), FailureKind::kNotOpen);
  EXPECT_EQ(files->freeNumber(), first);
}

TEST_P(FileServicesTest, FreeNumbersRunOut) {
  if (!onDisk()) {
    GTEST_SKIP() << "the in-memory services hold no descriptors, so no system limit ends their "
                    "numbers: they run out only after 2^20 opens";
  }
  QString path = write(u"a.bin"_s, "a");
  int opened = 0;
  const RuntimeFailure failure = failureOf([&] {
    for (;;) {
      openNew(path, OpenMode::kBinaryRead);
      ++opened;
    }
  });
  EXPECT_EQ(failure.kind(), FailureKind::kTooManyOpen);
  EXPECT_GT(opened, 200);
  files->closeAll();
  openNew(path, OpenMode::kBinaryRead);
}

TEST_P(FileServicesTest, LengthOfNamedAndOpenFiles) {
  QString path = write(u"len.bin"_s, patternBytes(12345));
  EXPECT_EQ(files->lengthOf(path), 12345);
  EXPECT_EQ(files->length(openNew(path, OpenMode::kBinaryRead)), 12345);
  RuntimeFailure failure = failureOf([&] { files->lengthOf(temp.file(u"none"_s)); });
  EXPECT_EQ(QString::fromStdString(failure.path()), temp.file(u"none"_s));
  EXPECT_THROW(files->lengthOf(temp.path()), RuntimeFailure);  // a folder has no length
}

TEST_P(FileServicesTest, PositionsAndLengthsBeyondFourGigabytes) {
  if (!onDisk()) GTEST_SKIP() << "the in-memory services have no sparse files";
  // A sparse file: the file system stores only the few bytes written.
  QString path = temp.file(u"sparse.bin"_s);
  constexpr qint64 kFar = 5'000'000'000LL;
  FileNumber n = openNew(path, OpenMode::kBinaryNew);
  files->truncate(n, kFar);
  files->seek(n, kFar - 3);
  files->writeBytes(n, "end");
  EXPECT_EQ(files->length(n), kFar);
  files->seek(n, kFar - 4);
  EXPECT_EQ(files->readBytes(n, 4), std::string("\0end", 4));
  files->close(n);
  EXPECT_EQ(files->lengthOf(path), kFar);
}

TEST_P(FileServicesTest, TruncateCutsAndExtends) {
  QString path = write(u"t.bin"_s, "0123456789");
  FileNumber n = openNew(path, OpenMode::kBinaryWrite);
  files->truncate(n, 4);
  EXPECT_EQ(files->length(n), 4);
  files->truncate(n, 6);
  files->close(n);
  EXPECT_EQ(contents(path), QByteArray("0123\0\0", 6));
}

// Copies `size` bytes from `offset` of a source of `total` pattern bytes to a file that already
// holds a prefix, and checks both positions moved on.
struct CopyCase {
  qint64 total;
  qint64 offset;
  qint64 size;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
  *out << c.size << " of " << c.total << " bytes from " << c.offset;
}

class FileCopyTest : public ::testing::TestWithParam<std::tuple<Implementation, CopyCase>>,
                     public FileServicesFixture {
 protected:
  FileCopyTest() : FileServicesFixture(std::get<0>(GetParam()).backing) {}
};

TEST_P(FileCopyTest, CopiesExactlyTheBytesAndMovesBothPositions) {
  const CopyCase c = std::get<1>(GetParam());
  QByteArray content = patternBytes(c.total, 3);
  QString from = write(u"from.bin"_s, content);
  QString to = temp.file(u"to.bin"_s);
  FileNumber in = openNew(from, OpenMode::kBinaryRead);
  FileNumber out = openNew(to, OpenMode::kBinaryNew);
  files->writeBytes(out, "HEAD");
  files->seek(in, c.offset);
  files->copy(in, out, c.size);
  files->writeBytes(out, "TAIL");
  if (c.offset + c.size < c.total) {
    EXPECT_EQ(files->readBytes(in, 1), content.mid(c.offset + c.size, 1).toStdString());
  }
  files->closeAll();
  EXPECT_EQ(contents(to), "HEAD" + content.mid(c.offset, c.size) + "TAIL");
  EXPECT_EQ(contents(from), content);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileCopyTest,
    ::testing::Combine(::testing::ValuesIn(kImplementations),
                       ::testing::Values(CopyCase{0, 0, 0}, CopyCase{100, 0, 0},
                                         CopyCase{100, 40, 60}, CopyCase{100, 10, 1},
                                         CopyCase{3'500'000, 0, 3'500'000},
                                         CopyCase{5'000'003, 17, 4'999'985})),
    [](const auto& info) {
      const CopyCase c = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(c.size) + "_of_" +
             std::to_string(c.total) + "_from_" + std::to_string(c.offset);
    });

TEST_P(FileServicesTest, CopyAtLeavesThePositionsAndRunsOnManyThreads) {
  EXPECT_GT(files->concurrentCopies(), 0);
  const QByteArray content = patternBytes(4'000'000, 13);
  FileNumber in = openNew(write(u"from.bin"_s, content), OpenMode::kBinaryRead);
  QString to = temp.file(u"to.bin"_s);
  FileNumber out = openNew(to, OpenMode::kBinaryNew);
  files->readBytes(in, 10);
  files->writeBytes(out, "0123456789");
  // Four quarters in reverse order, each from its own thread where the services allow more than
  // one copy at a time, else one after the other on this thread.
  const bool onThreads = files->concurrentCopies() > 1;
  std::vector<std::thread> threads;
  for (int q = 3; q >= 0; --q) {
    auto quarter = [&, q] {
      files->copyAt(in, q * 1'000'000LL, out, 10 + q * 1'000'000LL, 1'000'000);
    };
    if (onThreads) {
      threads.emplace_back(quarter);
    } else {
      quarter();
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(files->readBytes(in, 5), content.mid(10, 5).toStdString());  // the position is where it was
  files->writeBytes(out, "ABC");                           // at position 10, over the copy
  files->closeAll();
  QByteArray expected = "0123456789" + content;
  expected.replace(10, 3, "ABC");
  EXPECT_EQ(contents(to), expected);
}

TEST_P(FileServicesTest, CopyAtFailsWhenTheSourceEndsFirst) {
  QString from = write(u"from.bin"_s, patternBytes(1000));
  FileNumber in = openNew(from, OpenMode::kBinaryRead);
  FileNumber out = openNew(temp.file(u"to.bin"_s), OpenMode::kBinaryNew);
  RuntimeFailure failure = failureOf([&] { files->copyAt(in, 600, out, 0, 401); });
  EXPECT_EQ(QString::fromStdString(failure.path()), from);
  EXPECT_EQ(failure.kind(), FailureKind::kEndedEarly);
  files->copyAt(in, 600, out, 0, 400);
  EXPECT_EQ(files->length(out), 400);
}

TEST_P(FileServicesTest, CopyAtFromADeviceGoesThroughTheBuffer) {
  if (!onDisk()) GTEST_SKIP() << "the in-memory services have no devices";
  FileNumber in = openNew(write(u"from.bin"_s, patternBytes(1000)), OpenMode::kBinaryRead);
  FileNumber out = openNew(temp.file(u"to.bin"_s), OpenMode::kBinaryNew);
  files->copyAt(in, 600, out, 0, 400);
  FileNumber zero = openNew(u"/dev/zero"_s, OpenMode::kBinaryRead);  // through the buffer
  files->copyAt(zero, 0, out, 400, 1'500'000);
  EXPECT_EQ(files->length(out), 1'500'400);
}

TEST_P(FileServicesTest, CopyFailsWhenTheSourceEndsFirst) {
  QString from = write(u"from.bin"_s, patternBytes(1000));
  FileNumber in = openNew(from, OpenMode::kBinaryRead);
  FileNumber out = openNew(temp.file(u"to.bin"_s), OpenMode::kBinaryNew);
  RuntimeFailure failure = failureOf([&] { files->copy(in, out, 1001); });
  EXPECT_EQ(QString::fromStdString(failure.path()), from);
  EXPECT_EQ(failure.kind(), FailureKind::kEndedEarly);
}

TEST_P(FileServicesTest, CopyFromAFileTheKernelCannotCopyGoesThroughTheBuffer) {
  if (!onDisk()) GTEST_SKIP() << "the in-memory services have no devices";
  // A character device: the kernel refuses to copy from it, so the bounded buffer does the work.
  FileNumber in = openNew(u"/dev/zero"_s, OpenMode::kBinaryRead);
  QString to = temp.file(u"zeros.bin"_s);
  FileNumber out = openNew(to, OpenMode::kBinaryNew);
  files->writeBytes(out, "Z");
  files->copy(in, out, 2'500'001);
  files->closeAll();
  EXPECT_EQ(contents(to), "Z" + QByteArray(2'500'001, '\0'));
}

TEST_P(FileServicesTest, RenameMovesAndNeverReplaces) {
  QString a = write(u"a.bin"_s, "A");
  QString b = write(u"b.bin"_s, "B");
  RuntimeFailure failure = failureOf([&] { files->rename(a, b); });
  EXPECT_EQ(QString::fromStdString(failure.path()), b);
  EXPECT_EQ(contents(a), QByteArray("A"));
  EXPECT_EQ(contents(b), QByteArray("B"));

  // Not even a dangling link or a folder under the new name is replaced.
  QString link = temp.file(u"link"_s);
  makeLink(temp.file(u"nowhere"_s), link);
  EXPECT_THROW(files->rename(a, link), RuntimeFailure);
  EXPECT_TRUE(files->isLink(link));
  files->createFolder(temp.file(u"sub"_s));
  EXPECT_THROW(files->rename(a, temp.file(u"sub"_s)), RuntimeFailure);
  EXPECT_EQ(contents(a), QByteArray("A"));

  QString c = temp.file(u"c.bin"_s);
  files->rename(a, c);
  EXPECT_FALSE(present(a));
  EXPECT_EQ(contents(c), QByteArray("A"));
  EXPECT_THROW(files->rename(a, temp.file(u"d.bin"_s)), RuntimeFailure);  // a is gone
}

TEST_P(FileServicesTest, FindMatchesInAnyLetterCaseWithoutHiddenFiles) {
  write(u"one.tsp"_s, "1");
  write(u"TWO.TSP"_s, "2");
  write(u"three.Tsp"_s, "3");
  write(u".hidden.tsp"_s, "h");
  write(u"four.tsp.bak"_s, "b");
  write(u"five.tspx"_s, "x");
  files->createFolder(temp.file(u"folder.tsp"_s));
  makeLink(temp.file(u"one.tsp"_s), temp.file(u"linked.tsp"_s));
  makeLink(temp.file(u"gone"_s), temp.file(u"dead.tsp"_s));

  QStringList plain = files->find(temp.path(), u"*.tsp"_s, Listing::kFiles);
  plain.sort();
  EXPECT_EQ(plain, QStringList({u"TWO.TSP"_s, u"linked.tsp"_s, u"one.tsp"_s, u"three.Tsp"_s}));

  QStringList withFolders = files->find(temp.path(), u"*.TSP"_s, Listing::kFilesAndFolders);
  withFolders.sort();
  EXPECT_EQ(withFolders, QStringList({u"TWO.TSP"_s, u"folder.tsp"_s, u"linked.tsp"_s,
                                      u"one.tsp"_s, u"three.Tsp"_s}));

  EXPECT_EQ(files->find(temp.path(), u"T?O.tsp"_s, Listing::kFiles), QStringList({u"TWO.TSP"_s}));
  EXPECT_TRUE(files->find(temp.file(u"missing"_s), u"*"_s, Listing::kFiles).isEmpty());
  EXPECT_TRUE(files->find(temp.path(), u"*.none"_s, Listing::kFiles).isEmpty());
}

TEST_P(FileServicesTest, SameFileKnowsLinksAndDifferentFiles) {
  QString a = write(u"a.bin"_s, "A");
  QString b = write(u"b.bin"_s, "A");
  QString soft = temp.file(u"soft"_s);
  makeLink(a, soft);
  EXPECT_TRUE(files->sameFile(a, a));
  EXPECT_TRUE(files->sameFile(a, soft));
  EXPECT_TRUE(files->sameFile(temp.path() + u"/./a.bin"_s, a));
  EXPECT_FALSE(files->sameFile(a, b));  // same content, other file
  EXPECT_FALSE(files->sameFile(a, temp.file(u"missing"_s)));
  EXPECT_FALSE(files->sameFile(temp.file(u"missing"_s), temp.file(u"missing"_s)));
}

TEST_P(FileServicesTest, SameFileKnowsHardLinks) {
  if (!onDisk()) GTEST_SKIP() << "the in-memory services have no hard links";
  QString a = write(u"a.bin"_s, "A");
  QString hard = temp.file(u"hard"_s);
  ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(hard).constData()), 0);
  EXPECT_TRUE(files->sameFile(hard, a));
}

TEST_P(FileServicesTest, WritingModesRefuseASymbolicLink) {
  QString target = write(u"target.bin"_s, "keep");
  QString link = temp.file(u"link.bin"_s);
  makeLink(target, link);
  QString dangling = temp.file(u"dangling.bin"_s);
  makeLink(temp.file(u"not-there.bin"_s), dangling);
  for (OpenMode mode : {OpenMode::kBinaryWrite, OpenMode::kBinaryNew, OpenMode::kOutput}) {
    for (const QString& path : {link, dangling}) {
      RuntimeFailure failure = failureOf([&] { openNew(path, mode); });
      EXPECT_EQ(QString::fromStdString(failure.path()), path) << static_cast<int>(mode);
      // A new file's name is taken by the link itself.
      EXPECT_EQ(failure.kind(),
                mode == OpenMode::kBinaryNew ? FailureKind::kExists : FailureKind::kLinkedName)
          << static_cast<int>(mode);
    }
  }
  EXPECT_EQ(contents(target), QByteArray("keep"));
  EXPECT_FALSE(present(temp.file(u"not-there.bin"_s)));
  // Reading through a link is fine.
  EXPECT_EQ(files->readAll(openNew(link, OpenMode::kBinaryRead)), "keep");
}

TEST_P(FileServicesTest, ExistsIsFolderIsLink) {
  QString file = write(u"f"_s, "x");
  QString link = temp.file(u"l"_s);
  makeLink(temp.path(), link);
  QString dead = temp.file(u"dead"_s);
  makeLink(temp.file(u"gone"_s), dead);
  EXPECT_TRUE(files->exists(file));
  EXPECT_TRUE(files->exists(dead));
  EXPECT_FALSE(files->exists(temp.file(u"gone"_s)));
  EXPECT_TRUE(files->isFolder(temp.path()));
  EXPECT_TRUE(files->isFolder(link));
  EXPECT_FALSE(files->isFolder(file));
  EXPECT_TRUE(files->isLink(link));
  EXPECT_TRUE(files->isLink(dead));
  EXPECT_FALSE(files->isLink(file));
}

TEST_P(FileServicesTest, CreateFolderOneLevelAndRemoveFiles) {
  QString sub = temp.file(u"sub"_s);
  files->createFolder(sub);
  EXPECT_TRUE(files->isFolder(sub));
  EXPECT_THROW(files->createFolder(sub), RuntimeFailure);  // exists already
  EXPECT_THROW(files->createFolder(temp.file(u"no/deeper"_s)), RuntimeFailure);

  QString f = write(u"sub/f.bin"_s, "x");
  files->remove(f);
  EXPECT_FALSE(present(f));
  RuntimeFailure failure = failureOf([&] { files->remove(f); });
  EXPECT_EQ(QString::fromStdString(failure.path()), f);
}

TEST_P(FileServicesTest, MakeExecutableAddsRunBitsWhereReadable) {
  QString path = temp.file(u"script.sh"_s);
  FileNumber n = openNew(path, OpenMode::kOutput);
  files->writeBytes(n, "#!/bin/sh\nexit 3\n");
  files->makeExecutable(n);
  files->close(n);
  EXPECT_TRUE(executable(path));
  if (onDisk()) {
    EXPECT_EQ(runProgram(path, {}), 3);  // a file in memory cannot be run
  }
}

// The file-creation mask of the services under test set to `mask` while alive: the process's
// for the system's services, the object's own for the in-memory ones.
class CreationMask {
 public:
  CreationMask(FileServices& files, int mask) : memory_(dynamic_cast<MemoryFileServices*>(&files)) {
    if (memory_) {
      memory_->setCreationMask(mask);
    } else {
      before_ = ::umask(static_cast<mode_t>(mask));
    }
  }
  ~CreationMask() {
    if (memory_) {
      memory_->setCreationMask(022);
    } else {
      ::umask(before_);
    }
  }

 private:
  MemoryFileServices* memory_;
  mode_t before_ = 022;
};

TEST_P(FileServicesTest, NewFilesAreTheOwnersAloneUntilGivenPermissions) {
  // Every way a file comes into being; a file that stood before keeps its own bits.
  struct Case {
    const char* name;
    std::function<FileNumber(const QString& path)> create;
  };
  const Case cases[] = {
      {"new", [&](const QString& path) { return openNew(path, OpenMode::kBinaryNew); }},
      {"output", [&](const QString& path) { return openNew(path, OpenMode::kOutput); }},
      {"write", [&](const QString& path) { return openNew(path, OpenMode::kBinaryWrite); }},
      {"unnamed",
       [&](const QString& path) {
         FileNumber n = files->freeNumber();
         EXPECT_TRUE(files->openUnnamed(n, path));
         files->nameUnnamed(n, path);
         return n;
       }},
  };
  // Asked-for bits, mask, the bits the file gets.
  const std::tuple<int, int, int> grants[] = {
      {0644, 022, 0644}, {0600, 022, 0600},  {0640, 022, 0640}, {0644, 077, 0600},
      {0666, 027, 0640}, {04755, 022, 0755},  // never more than the permission bits
  };
  int i = 0;
  for (const Case& c : cases) {
    for (const auto& [asked, mask, given] : grants) {
      SCOPED_TRACE(testing::Message() << c.name << " " << std::oct << asked << " mask " << mask);
      CreationMask masked(*files, mask);
      const QString path = temp.file(u"made-%1"_s.arg(++i));
      FileNumber n = c.create(path);
      EXPECT_EQ(files->permissionsOf(n), 0600);
      files->setPermissions(n, asked);
      EXPECT_EQ(files->permissionsOf(n), given);
      files->close(n);
      // Read back by a later opening, and on the disk by the system itself.
      FileNumber again = openNew(path, OpenMode::kBinaryRead);
      EXPECT_EQ(files->permissionsOf(again), given);
      files->close(again);
      if (onDisk()) {
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(given));
      }
    }
  }
}

TEST_P(FileServicesTest, MakeExecutableAddsRunBitsToTheGivenPermissions) {
  const std::pair<int, int> cases[] = {{0600, 0700}, {0640, 0750}, {0644, 0755}};
  CreationMask masked(*files, 022);
  for (const auto& [asked, run] : cases) {
    const QString path = temp.file(u"script-%1.sh"_s.arg(asked, 0, 8));
    FileNumber n = openNew(path, OpenMode::kBinaryNew);
    files->setPermissions(n, asked);
    files->makeExecutable(n);
    EXPECT_EQ(files->permissionsOf(n), run) << std::oct << asked;
    files->close(n);
  }
}

TEST_P(FileServicesTest, TheContentVersionChangesWithEveryChange) {
  // Changes made one right after another, through another opening of the file, each in the same
  // clock tick as the look before it where the clock is coarse: every one must show.
  const QString path = write(u"watched.bin"_s, QByteArray(4096, 'a'));
  FileNumber watched = openNew(path, OpenMode::kBinaryRead);
  FileNumber writer = openNew(path, OpenMode::kBinaryWrite);
  std::string last = files->contentVersion(watched);
  EXPECT_EQ(files->contentVersion(watched), last);  // no change, the same token
  const std::function<void(int)> changes[] = {
      [&](int i) {  // the same length, one byte in place
        files->seek(writer, 100);
        files->writeBytes(writer, QByteArray(1, static_cast<char>('b' + i % 20)));
      },
      [&](int) { files->truncate(writer, 4096); },  // the same length, set again
      [&](int i) { files->truncate(writer, 4000 + i); },
  };
  for (int round = 0; round < 20; ++round) {
    for (const auto& change : changes) {
      change(round);
      const std::string now = files->contentVersion(watched);
      EXPECT_NE(now, last) << "round " << round;
      last = now;
    }
  }
  files->close(writer);
  files->close(watched);
}

TEST_P(FileServicesTest, IsFileOnlyForOrdinaryFiles) {
  const QString file = write(u"plain.bin"_s, "x");
  files->createFolder(temp.file(u"folder"_s));
  makeLink(file, temp.file(u"link"_s));
  EXPECT_TRUE(files->isFile(file));
  EXPECT_TRUE(files->isFile(temp.file(u"link"_s)));  // followed
  EXPECT_FALSE(files->isFile(temp.file(u"folder"_s)));
  EXPECT_FALSE(files->isFile(temp.file(u"missing"_s)));
  if (onDisk()) {
    const QString fifo = temp.file(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(files->isFile(fifo));
    EXPECT_FALSE(files->isFile(u"/dev/null"_s));
  }
}

TEST_P(FileServicesTest, OperationsOnANumberThatIsNotOpenFail) {
  char c;
  const std::function<void()> steps[] = {
      [&] { files->read(42, &c, 1); },
      [&] { files->write(42, &c, 1); },
      [&] { files->seek(42, 0); },
      [&] { files->length(42); },
  };
  for (const auto& step : steps) EXPECT_EQ(failureOf(step).kind(), FailureKind::kNotOpen);
}

}  // namespace
