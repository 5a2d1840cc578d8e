// A disk that refuses a flush, met by the real programs: tesselon-cli split (both forms) and join,
// and the window started with a first piece, each run with one flush call of the system
// (fdatasync, fsync or syncfs) failing with EIO through a library loaded with LD_PRELOAD. Data
// the disk did not take is never reported done: the run fails, names nothing, and leaves the
// folder as it was, an earlier split's files in their places.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);
const QString kApp = QString::fromUtf8(TESSELON_APP_PATH);

// A run of `program` with the flush call `refused` failing (none when empty); `log` gets a line
// for every flush call it made.
ProgramRun runRefusing(const QString& program, const QStringList& arguments, const QString& refused,
                       const QString& log) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"LD_PRELOAD"_s, QString::fromUtf8(TESSELON_REFUSING_FLUSH_PATH));
  env.insert(u"TESSELON_FLUSH_LOG"_s, log);
  if (!refused.isEmpty()) env.insert(u"TESSELON_REFUSE_FLUSH"_s, refused);
  // A sanitized build wants its runtime first; this library comes before it.
  const QString asan = env.value(u"ASAN_OPTIONS"_s);
  env.insert(u"ASAN_OPTIONS"_s,
             (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  return runProgramIn(env, program, arguments, 60000);
}

QStringList logLines(const QString& log) {
  QStringList lines = QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
  QFile::remove(log);
  return lines;
}

TEST(RefusedFlush, NoRunReportsDoneWhatTheDiskRefused) {
  struct Row {
    const char* what;
    QString refused;  // the call that fails
    bool join;        // a join of the earlier split's chain; else a split over it
    QStringList arguments;
  };
  const Row rows[] = {
      {"chained split, the file system's flush before the names", u"syncfs"_s, false, {}},
      {"chained split, the folder's flush after the names", u"fsync"_s, false, {}},
      {"self-restoring split, the file system's flush",
       u"syncfs"_s,
       false,
       {u"--self-restoring"_s}},
      {"self-restoring split, the folder's flush", u"fsync"_s, false, {u"--self-restoring"_s}},
      {"join, the rebuilt file's flush before its name", u"fdatasync"_s, true, {}},
      {"join, the folder's flush after the name", u"fsync"_s, true, {}},
      {"window start-up join, the rebuilt file's flush", u"fdatasync"_s, true, {u"window"_s}},
      {"window start-up join, the folder's flush", u"fsync"_s, true, {u"window"_s}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder folder, logs;
    const QString log = logs.file(u"flush.log"_s);
    const QString source = folder.write(u"in/movie.avi"_s, patternBytes(3500, 61));
    const QString out = folder.file(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(out));
    const QStringList split{u"split"_s, u"-q"_s, u"-s"_s, u"1"_s, u"--out"_s, out};

    // The earlier split, with every flush taken: it makes the calls that the rows refuse.
    ProgramRun earlier = runRefusing(kCli, split + QStringList{source}, {}, log);
    ASSERT_EQ(earlier.status, 0) << earlier.err.toStdString();
    const QStringList calls = logLines(log);
    if (!calls.contains(u"loaded"_s)) GTEST_SKIP() << "LD_PRELOAD is not honoured here";
    EXPECT_TRUE(calls.contains(u"syncfs"_s) && calls.contains(u"fsync"_s))
        << calls.join(u' ').toStdString();

    const FolderSnapshot before = takeSnapshot(folder.path());
    ProgramRun run;
    const QString first = out + u"/tesselon/file_0001.tsl"_s;
    if (row.join && row.arguments == QStringList{u"window"_s}) {
      run = runRefusing(kApp, {first}, row.refused, log);
      EXPECT_FALSE(run.err.contains(u"完了しました。"_s)) << run.err.toStdString();
    } else if (row.join) {
      run = runRefusing(kCli, {u"join"_s, first}, row.refused, log);
    } else {
      QFile::remove(source);
      folder.write(u"in/movie.avi"_s, patternBytes(4500, 62));  // another source now
      run = runRefusing(kCli, split + row.arguments + QStringList{source}, row.refused, log);
    }
    EXPECT_TRUE(logLines(log).contains(row.refused + u" refused"_s)) << "the call was not made";
    EXPECT_NE(run.status, 0) << "reported done: " << run.out.toStdString();
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // Nothing named, the earlier split's files as they were; only the new source differs.
    FolderSnapshot after = takeSnapshot(folder.path());
    FolderSnapshot kept = before;
    kept.erase(u"in/movie.avi"_s);
    after.erase(u"in/movie.avi"_s);
    EXPECT_EQ(snapshotDifferences(kept, after, false), QStringList());
  }
}

}  // namespace
