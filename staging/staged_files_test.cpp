// Tests of all-or-nothing output: staged files appear together on commit, or not at all.
#include "staging/staged_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/failure.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Every case runs with files written without a name (the usual way) and under hidden names (the
// way of file systems that cannot hold a file without a name).
class StagedFilesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { files.setUnnamedFiles(GetParam()); }

  FaultFileServices files;
  TempFolder temp;

  // Stages `name` with `content` and closes it.
  void stage(StagedFiles& staged, const QString& name, const QByteArray& content) {
    FileNumber n = staged.create(name);
    files.writeBytes(n, content);
    staged.close(n);
  }

  QString leftoverName(const QString& name, const char* kind, int attempt) const {
    return u"."_s + name + u"."_s + QString::number(QCoreApplication::applicationPid()) + u"-"_s +
           QString::number(attempt) + u"."_s + QLatin1StringView(kind);
  }
};

TEST_P(StagedFilesTest, NothingAppearsBeforeCommitAndEverythingAfter) {
  StagedFiles staged(files, temp.path());
  stage(staged, u"a.tsl"_s, "AAA");
  FileNumber open = staged.create(u"b.tsl"_s);
  files.writeBytes(open, "BB");  // left open: commit closes it
  // Only hidden names so far, which no file list shows.
  EXPECT_TRUE(files.find(temp.path(), u"*"_s, Listing::kFiles).isEmpty());
  for (const QString& name : listFolder(temp.path())) EXPECT_TRUE(name.startsWith(u'.'));
  staged.commit();
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s, u"b.tsl"_s}));
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("AAA"));
  EXPECT_EQ(readFile(temp.file(u"b.tsl"_s)), QByteArray("BB"));
}

TEST_P(StagedFilesTest, WithoutCommitNothingIsLeft) {
  temp.write(u"a.tsl"_s, "old");
  {
    StagedFiles staged(files, temp.path());
    stage(staged, u"a.tsl"_s, "new");
    staged.create(u"b.tsl"_s);  // still open when the run is abandoned
  }
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s}));
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("old"));

  StagedFiles staged(files, temp.path());
  stage(staged, u"c.tsl"_s, "c");
  staged.discard();
  staged.discard();  // twice is harmless
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s}));
}

TEST_P(StagedFilesTest, CommitReplacesEarlierFilesWhole) {
  temp.write(u"a.tsl"_s, QByteArray(100000, 'o'));
  temp.write(u"keep.txt"_s, "not staged");
  StagedFiles staged(files, temp.path());
  stage(staged, u"a.tsl"_s, "short");
  stage(staged, u"b.tsl"_s, "b");
  staged.commit();
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("short"));
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s, u"b.tsl"_s, u"keep.txt"_s}));
}

TEST_P(StagedFilesTest, ALinkUnderATargetNameIsReplacedNotWrittenThrough) {
  QString victim = temp.write(u"victim"_s, "precious");
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                      QFile::encodeName(temp.file(u"a.tsl"_s)).constData()),
            0);
  StagedFiles staged(files, temp.path());
  stage(staged, u"a.tsl"_s, "piece");
  staged.commit();
  EXPECT_FALSE(QFileInfo(temp.file(u"a.tsl"_s)).isSymLink());
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("piece"));
  EXPECT_EQ(readFile(victim), QByteArray("precious"));
}

TEST_P(StagedFilesTest, AFolderUnderATargetNameFailsTheCommitAndRestoresEverything) {
  temp.write(u"a.tsl"_s, "old a");
  temp.write(u"b.tsl/inside"_s, "in a folder");
  StagedFiles staged(files, temp.path());
  stage(staged, u"a.tsl"_s, "new a");
  stage(staged, u"b.tsl"_s, "new b");
  try {
    staged.commit();
    ADD_FAILURE() << "commit over a folder succeeded";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), temp.file(u"b.tsl"_s));
  }
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s, u"b.tsl"_s}));
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("old a"));
  EXPECT_EQ(readFile(temp.file(u"b.tsl/inside"_s)), QByteArray("in a folder"));
}

TEST_P(StagedFilesTest, AFailedRenameDuringCommitRestoresTheFolder) {
  // Each rename and each naming of a file without a name in a commit over three files, two of
  // which replace earlier ones, fails in turn.
  int failures = 0;
  for (FileOp kind : {FileOp::kRename, FileOp::kLink})
    for (int n = 1; n < 50; ++n) {
      QDir(temp.path()).removeRecursively();
      QDir().mkpath(temp.path());
      temp.write(u"a.tsl"_s, "old a");
      temp.write(u"c.tsl"_s, "old c");
      files.fail({kind, n});
      StagedFiles staged(files, temp.path());
      stage(staged, u"a.tsl"_s, "new a");
      stage(staged, u"b.tsl"_s, "new b");
      stage(staged, u"c.tsl"_s, "new c");
      try {
        staged.commit();
      } catch (const RuntimeFailure&) {
        ++failures;
        EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s, u"c.tsl"_s})) << n;
        EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("old a")) << n;
        EXPECT_EQ(readFile(temp.file(u"c.tsl"_s)), QByteArray("old c")) << n;
        continue;
      }
      // Committed: either the failure had a way round it or n is past the commit's renames.
      EXPECT_EQ(listFolder(temp.path()), QStringList({u"a.tsl"_s, u"b.tsl"_s, u"c.tsl"_s})) << n;
      EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("new a"));
      EXPECT_EQ(readFile(temp.file(u"c.tsl"_s)), QByteArray("new c"));
      if (!files.injected()) break;
    }
  EXPECT_GE(failures, 3);
}

TEST_P(StagedFilesTest, ALeftoverStagingNameIsSteppedOverAndKept) {
  temp.write(leftoverName(u"a.tsl"_s, "part", 0), "from a run that was killed");
  StagedFiles staged(files, temp.path());
  stage(staged, u"a.tsl"_s, "new");
  staged.commit();
  EXPECT_EQ(readFile(temp.file(u"a.tsl"_s)), QByteArray("new"));
  EXPECT_EQ(readFile(temp.file(leftoverName(u"a.tsl"_s, "part", 0))),
            QByteArray("from a run that was killed"));
}

TEST_P(StagedFilesTest, NamesNearTheLengthLimitAreStagedToo) {
  // 250 bytes each, the same but for the last character: the staging names must still differ.
  const QString common(245, u'n');
  const QString a = common + u"a.tsl"_s, b = common + u"b.tsl"_s;
  const QString wide = QString(84, QChar(u'動')) + u".x"_s;  // 254 bytes in UTF-8
  temp.write(a, "old");
  StagedFiles staged(files, temp.path());
  stage(staged, a, "A");
  stage(staged, b, "B");
  stage(staged, wide, "W");
  staged.commit();
  EXPECT_EQ(listFolder(temp.path()), QStringList({a, b, wide}));
  EXPECT_EQ(readFile(temp.file(a)), QByteArray("A"));
  EXPECT_EQ(readFile(temp.file(b)), QByteArray("B"));
  EXPECT_EQ(readFile(temp.file(wide)), QByteArray("W"));
}

TEST_P(StagedFilesTest, CreatingInAFolderThatCannotTakeFilesFails) {
  StagedFiles missing(files, temp.file(u"none"_s));
  EXPECT_THROW(missing.create(u"a.tsl"_s), RuntimeFailure);
  StagedFiles proc(files, u"/proc"_s);
  EXPECT_THROW(proc.create(u"a.tsl"_s), RuntimeFailure);
}

TEST_P(StagedFilesTest, AFreeNameCostsNoLookUp) {
  // Creating and committing into free names needs no existence test before each open or rename.
  StagedFiles staged(files, temp.path());
  for (int i = 0; i < 20; ++i) stage(staged, u"p"_s + QString::number(i), "x");
  staged.commit();
  EXPECT_EQ(files.lookUps(), 0);
  EXPECT_EQ(listFolder(temp.path()).size(), 20);
}

// The entry point of a run (a first piece) loses its earlier file before any new file is named,
// and gets its own name only after every other file: at no moment of the commit does a name
// lead into a mix of two runs.
TEST_P(StagedFilesTest, AnEntryPointIsClearedFirstAndNamedLast) {
  temp.write(u"first"_s, "old first");
  temp.write(u"second"_s, "old second");
  std::vector<QStringList> seen;
  files.before = [&](FileOp kind, const QString&) {
    if (kind == FileOp::kRename || kind == FileOp::kLink) seen.push_back(listFolder(temp.path()));
  };
  StagedFiles staged(files, temp.path());
  FileNumber n = staged.create(u"first"_s, StagedFiles::Role::kEntryPoint);
  files.writeBytes(n, "new first");
  staged.close(n);
  stage(staged, u"second"_s, "new second");
  stage(staged, u"third"_s, "new third");
  staged.commit();
  files.before = nullptr;
  ASSERT_GE(seen.size(), 3u);
  // Before the first rename or link only the earlier files stand; after it, "first" is gone
  // until the very last naming.
  EXPECT_TRUE(seen.front().contains(u"first"_s));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_FALSE(seen[i].contains(u"first"_s)) << i;
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"first"_s, u"second"_s, u"third"_s}));
  EXPECT_EQ(readFile(temp.file(u"first"_s)), QByteArray("new first"));
  EXPECT_EQ(readFile(temp.file(u"second"_s)), QByteArray("new second"));
}

// A flushing commit flushes the files (all at once) before the first name appears, and the
// folder after the last one.
TEST_P(StagedFilesTest, FilesAreFlushedBeforeTheyAreNamedAndTheFolderAfter) {
  StagedFiles staged(files, temp.path());
  stage(staged, u"a"_s, "A");
  stage(staged, u"b"_s, "B");
  staged.commit();
  std::vector<FileOp> order;
  for (const auto& op : files.operations()) {
    if (op.kind == FileOp::kFlush || op.kind == FileOp::kLink || op.kind == FileOp::kRename) {
      order.push_back(op.kind);
    }
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], FileOp::kFlush);
  EXPECT_NE(order[1], FileOp::kFlush);
  EXPECT_NE(order[2], FileOp::kFlush);
  EXPECT_EQ(order[3], FileOp::kFlush);
  QString lastFlushed;
  for (const auto& op : files.operations()) {
    if (op.kind == FileOp::kFlush) lastFlushed = op.path;
  }
  EXPECT_EQ(lastFlushed, temp.path()) << "the folder is flushed last";
}

INSTANTIATE_TEST_SUITE_P(Ways, StagedFilesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "unnamed" : "hidden";
                         });

}  // namespace
