// Tests of staged output that replaces nothing (a join's rebuilt file): a taken name sends the
// file to the backup name, both taken fail the commit with the folder as it was, and each file
// is flushed by itself before it is named and closed only once its name is flushed.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/failure.h"
#include "staging/staged_files.h"
#include "tests/flush_order.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kSuffix = u"TSL.bak"_s;

// Every case runs with the file written without a name and under a hidden name.
class StagedBesideTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { files.setUnnamedFiles(GetParam()); }

  // Stages `content` as `name`, commits it and returns the name it got.
  QString commit(StagedFiles& staged, const QString& name, const QByteArray& content) {
    const FileNumber n = staged.create(name);
    files.writeBytes(n, content);
    staged.close(n);
    staged.commit();
    return staged.givenName(name);
  }

  StagingOptions beside(bool flush = true) const {
    return StagingOptions::besideTaken(kSuffix, flush);
  }

  FaultFileServices files;
  TempFolder temp;
};

TEST_P(StagedBesideTest, AFreeNameIsTakenAndATakenOneGetsTheBackupName) {
  struct Case {
    const char* name;
    bool taken;  // a file of the user's stands under the name
    const char* given;
  };
  for (const Case& c :
       {Case{"free", false, "movie.avi"}, Case{"taken", true, "movie.aviTSL.bak"}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.taken) folder.write(u"movie.avi"_s, "the user's own");
    StagedFiles staged(files, folder.path(), beside());
    EXPECT_EQ(commit(staged, u"movie.avi"_s, "rebuilt"), QString::fromUtf8(c.given));
    EXPECT_EQ(readFile(folder.file(QString::fromUtf8(c.given))), QByteArray("rebuilt"));
    if (c.taken) {
      EXPECT_EQ(readFile(folder.file(u"movie.avi"_s)), QByteArray("the user's own"));
    }
    EXPECT_EQ(listFolder(folder.path()), c.taken
                                             ? QStringList({u"movie.avi"_s, u"movie.aviTSL.bak"_s})
                                             : QStringList({u"movie.avi"_s}));
  }
}

// A name that another run takes between the look and the naming is refused by the naming
// itself; the file goes to the backup name, and the other run's file stays.
TEST_P(StagedBesideTest, ANameTakenAtTheLastMomentSendsTheFileToTheBackupName) {
  const QString base = temp.file(u"movie.avi"_s);
  bool planted = false;
  files.before = [&](FileOp kind, const QString& path) {
    if ((kind != FileOp::kRename && kind != FileOp::kLink) || planted ||
        QDir::cleanPath(path) != QDir::cleanPath(base)) {
      return;
    }
    planted = true;
    temp.write(u"movie.avi"_s, "another run's");
  };
  StagedFiles staged(files, temp.path(), beside());
  EXPECT_EQ(commit(staged, u"movie.avi"_s, "rebuilt"), u"movie.aviTSL.bak"_s);
  files.before = nullptr;
  EXPECT_TRUE(planted);
  EXPECT_EQ(readFile(base), QByteArray("another run's"));
  EXPECT_EQ(readFile(temp.file(u"movie.aviTSL.bak"_s)), QByteArray("rebuilt"));
}

TEST_P(StagedBesideTest, BothNamesTakenFailTheCommitAndLeaveTheFolderAsItWas) {
  temp.write(u"movie.avi"_s, "first");
  temp.write(u"movie.aviTSL.bak"_s, "second");
  StagedFiles staged(files, temp.path(), beside());
  try {
    commit(staged, u"movie.avi"_s, "rebuilt");
    ADD_FAILURE() << "committed over two taken names";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kExists);
    EXPECT_EQ(QString::fromStdString(failure.path()), temp.file(u"movie.aviTSL.bak"_s));
  }
  EXPECT_EQ(staged.givenName(u"movie.avi"_s), u"movie.aviTSL.bak"_s);
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"movie.avi"_s, u"movie.aviTSL.bak"_s}));
  EXPECT_EQ(readFile(temp.file(u"movie.avi"_s)), QByteArray("first"));
  EXPECT_EQ(readFile(temp.file(u"movie.aviTSL.bak"_s)), QByteArray("second"));
  EXPECT_EQ(files.openFiles(), 0);
}

// The order read from the log: the file's own flush before its name (no flush of the whole file
// system), the folder's after it, and the close last; without flushing, neither flush.
TEST_P(StagedBesideTest, EachFileIsFlushedByItselfBeforeItsNameAndClosedAfter) {
  for (bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "flushing" : "not flushing");
    TempFolder folder;
    folder.write(u"movie.avi"_s, "the user's own");
    const size_t first = files.operations().size();
    StagedFiles staged(files, folder.path(), beside(flush));
    commit(staged, u"movie.avi"_s, "rebuilt");
    const std::vector<FaultFileServices::Operation> all = files.operations();
    const std::vector<FaultFileServices::Operation> log(all.begin() + first, all.end());
    if (flush) {
      const FlushOrder order = checkFlushOrder(log);
      EXPECT_EQ(order.breaches, QStringList()) << describeLog(log);
      EXPECT_EQ(order.named.size(), 1) << describeLog(log);
    }
    std::vector<FileCall> calls;
    for (const FaultFileServices::Operation& op : log) {
      if (op.call == FileCall::kFlush || op.call == FileCall::kFlushFolder ||
          op.call == FileCall::kFlushFileSystem || op.call == FileCall::kRename ||
          op.call == FileCall::kNameUnnamed || op.call == FileCall::kClose) {
        calls.push_back(op.call);
      }
    }
    const FileCall naming = GetParam() ? FileCall::kNameUnnamed : FileCall::kRename;
    const std::vector<FileCall> expected =
        flush ? std::vector<FileCall>{FileCall::kFlush, naming, FileCall::kFlushFolder,
                                      FileCall::kClose}
              : std::vector<FileCall>{naming, FileCall::kClose};
    EXPECT_EQ(calls, expected) << describeLog(log);
  }
}

// A write that the system reports only at the close fails the commit: the name given goes
// again, and the folder is as it was.
TEST_P(StagedBesideTest, AFailedCloseAfterTheNamingTakesTheNameBack) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "name taken" : "name free");
    TempFolder folder;
    if (taken) folder.write(u"movie.avi"_s, "the user's own");
    StagedFiles staged(files, folder.path(), beside());
    const FileNumber n = staged.create(u"movie.avi"_s);
    files.writeBytes(n, "rebuilt");
    staged.close(n);
    // The one close of the commit is the file's own, after its name is flushed.
    files.fail({FileOp::kClose, 1});
    EXPECT_THROW(staged.commit(), RuntimeFailure);
    EXPECT_EQ(listFolder(folder.path()), taken ? QStringList({u"movie.avi"_s}) : QStringList());
    if (taken) {
      EXPECT_EQ(readFile(folder.file(u"movie.avi"_s)), QByteArray("the user's own"));
    }
    EXPECT_EQ(files.openFiles(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Naming, StagedBesideTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Hidden"; });

}  // namespace
