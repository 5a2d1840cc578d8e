// Tests of tesselon-cli at the system's limits, as real child processes: under a memory limit
// (RLIMIT_AS) and a file size limit (RLIMIT_FSIZE) every run ends with status 0 and a correct
// result or with status 1 and a message, never by a signal, and leaves nothing behind; a source
// that another process overwrites during a split never gives status 0 with a checksum file
// that contradicts the pieces; and what is not an ordinary file is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

struct Limit {
  int resource = -1;  // RLIMIT_AS or RLIMIT_FSIZE; -1: none
  rlim_t bytes = RLIM_INFINITY;
};

struct ChildRun {
  bool crashed = false;  // ended by a signal
  int status = -1;       // the exit status otherwise
  QString err;
};

// Runs tesselon-cli with `arguments` under `limit`, with SIGXFSZ at its default action in the
// child (as a shell gives it), so that only the program itself can keep the signal away.
ChildRun runUnder(const QString& program, const QStringList& arguments, Limit limit,
                  const QString& workingFolder = {},
                  const QProcessEnvironment& env = japaneseEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(env);
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
  process.setChildProcessModifier([limit] {
    // After fork, before exec: only async-signal-safe calls.
    ::signal(SIGXFSZ, SIG_DFL);
    if (limit.resource >= 0) {
      rlimit value{limit.bytes, limit.bytes};
      ::setrlimit(limit.resource, &value);
    }
  });
  process.start(program, arguments);
  ChildRun run;
  if (!process.waitForStarted(10000)) {
    ADD_FAILURE() << program.toStdString() << " did not start";
    return run;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " still ran after two minutes";
    return run;
  }
  run.crashed = process.exitStatus() != QProcess::NormalExit;
  run.status = process.exitCode();
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

ChildRun cli(const QStringList& arguments, Limit limit = {}, const QString& workingFolder = {}) {
  return runUnder(kCli, arguments, limit, workingFolder);
}

// True when the run never got going: the dynamic loader found no room to map the libraries,
// before any line of the program ran (a limit below what the program needs to exist at all).
bool couldNotLoad(const ChildRun& run) {
  return !run.crashed && run.status == 127 && run.err.contains(u"error while loading"_s);
}

// A run's status is 0 or 1, with a message of the program's own for 1; never a signal.
void expectCleanEnd(const ChildRun& run, const std::string& what) {
  EXPECT_FALSE(run.crashed) << what << ": ended by a signal; " << run.err.toStdString();
  if (run.crashed) return;
  EXPECT_TRUE(run.status == 0 || run.status == 1)
      << what << ": status " << run.status << "; " << run.err.toStdString();
  if (run.status == 1) {
    EXPECT_TRUE(run.err.startsWith(u"tesselon-cli: "_s)) << what << ": " << run.err.toStdString();
  }
}

// Joins the chain that starts with `first` without any limit, into `folder`; returns its bytes.
QByteArray rejoined(const QString& first, const QString& folder) {
  QDir().mkpath(folder);
  ChildRun run = cli({u"join"_s, u"-q"_s, u"--no-sync"_s, u"--out"_s, folder, first});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  const QStringList made = QDir(folder).entryList(QDir::Files);
  EXPECT_EQ(made.size(), 1);
  QByteArray bytes = made.isEmpty() ? QByteArray() : readFile(folder + u"/"_s + made.first());
  QDir(folder).removeRecursively();
  return bytes;
}

#if defined(TESSELON_SANITIZER_BUILD)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Memory limits from below what the program needs to start its threads to well above it.
constexpr int kMemoryLimitsMb[] = {64, 72, 80, 88, 96, 104, 112, 124, 140, 200};

TEST(CliLimits, UnderAMemoryLimitASplitSucceedsOrSaysSo) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory cannot live under RLIMIT_AS";
  TempFolder temp;
  const QByteArray bytes = patternBytes(24'000'000, 5);
  const QString source = temp.write(u"big.bin"_s, bytes);
  int ran = 0;
  for (int mb : kMemoryLimitsMb) {
    for (const QStringList& form : {QStringList{}, QStringList{u"--self-restoring"_s}}) {
      const std::string what = std::to_string(mb) + " MB" + (form.isEmpty() ? "" : " self");
      QDir(temp.file(u"tesselon"_s)).removeRecursively();
      ChildRun run = cli(QStringList{u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"3M"_s} +
                             form + QStringList{source},
                         {RLIMIT_AS, rlim_t(mb) << 20});
      if (couldNotLoad(run)) continue;
      ++ran;
      expectCleanEnd(run, what);
      if (run.status == 0) {
        if (form.isEmpty()) {
          EXPECT_EQ(rejoined(temp.file(u"tesselon/file_0001.tsl"_s), temp.file(u"check"_s)), bytes)
              << what;
        }
      } else {
        // The folder the split made is gone again, with everything in it.
        EXPECT_EQ(listFolder(temp.path()), QStringList{u"big.bin"_s}) << what;
      }
    }
  }
  EXPECT_GE(ran, 10) << "too few limits at which the program could start";
}

TEST(CliLimits, UnderAMemoryLimitAJoinSucceedsOrSaysSo) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory cannot live under RLIMIT_AS";
  TempFolder temp;
  const QByteArray bytes = patternBytes(24'000'000, 6);
  const QString source = temp.write(u"big.bin"_s, bytes);
  ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"3M"_s, source}).status, 0);
  QFile::remove(source);
  const QString folder = temp.file(u"tesselon"_s);
  const QStringList chain = listFolder(folder);
  int ran = 0;
  for (int mb : kMemoryLimitsMb) {
    const std::string what = std::to_string(mb) + " MB";
    ChildRun run =
        cli({u"join"_s, u"-q"_s, folder + u"/file_0001.tsl"_s}, {RLIMIT_AS, rlim_t(mb) << 20});
    if (couldNotLoad(run)) continue;
    ++ran;
    expectCleanEnd(run, what);
    if (run.status == 0) {
      EXPECT_EQ(readFile(folder + u"/big.bin"_s), bytes) << what;
      QFile::remove(folder + u"/big.bin"_s);
    }
    EXPECT_EQ(listFolder(folder), chain) << what;  // nothing else stays
  }
  EXPECT_GE(ran, 5) << "too few limits at which the program could start";
}

TEST(CliLimits, UnderAFileSizeLimitEveryRunSucceedsOrSaysSo) {
  // The pieces are 1,000,020 bytes (chained) or 1,000,000 (raw), the source 3,000,000.
  TempFolder temp;
  const QByteArray bytes = patternBytes(3'000'000, 7);
  const QString source = temp.write(u"f.bin"_s, bytes);
  const QString folder = temp.file(u"tesselon"_s);
  const rlim_t limits[] = {1, 4096, 500'000, 999'999, 1'000'010, 1'000'020, 2'500'000, 3'000'000};
  for (rlim_t limit : limits) {
    for (const QStringList& form : {QStringList{}, QStringList{u"--self-restoring"_s}}) {
      const std::string what =
          "split, limit " + std::to_string(limit) + (form.isEmpty() ? "" : " self");
      QDir(folder).removeRecursively();
      ChildRun run = cli(QStringList{u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"1M"_s} +
                             form + QStringList{source},
                         {RLIMIT_FSIZE, limit});
      expectCleanEnd(run, what);
      if (run.status == 1) {
        EXPECT_TRUE(run.err.contains(u"ulimit -f"_s)) << what << ": " << run.err.toStdString();
        EXPECT_EQ(listFolder(temp.path()), QStringList{u"f.bin"_s}) << what;
      } else if (run.status == 0) {
        EXPECT_GE(limit, 1'000'000u) << what;
        if (form.isEmpty()) {
          EXPECT_EQ(rejoined(folder + u"/file_0001.tsl"_s, temp.file(u"check"_s)), bytes) << what;
        }
      }
    }
    // The join of a whole chain into a rebuilt file of 3,000,000 bytes.
    QDir(folder).removeRecursively();
    ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"1M"_s, source}).status, 0);
    const QStringList chain = listFolder(folder);
    const std::string what = "join, limit " + std::to_string(limit);
    ChildRun run = cli({u"join"_s, u"-q"_s, u"--no-sync"_s, folder + u"/file_0001.tsl"_s},
                       {RLIMIT_FSIZE, limit});
    expectCleanEnd(run, what);
    EXPECT_EQ(run.status, limit >= 3'000'000u ? 0 : 1) << what;
    if (run.status == 0) {
      EXPECT_EQ(readFile(folder + u"/f.bin"_s), bytes) << what;
      QFile::remove(folder + u"/f.bin"_s);
    } else {
      EXPECT_TRUE(run.err.contains(u"ulimit -f"_s)) << what << ": " << run.err.toStdString();
    }
    EXPECT_EQ(listFolder(folder), chain) << what;
  }
}

// The window joins a first piece given as its argument; under a file size limit it too ends with
// a message and a failure status, and leaves the pieces' folder as it was.
TEST(CliLimits, TheWindowsJoinUnderAFileSizeLimitSaysSo) {
  TempFolder temp;
  const QString source = temp.write(u"f.bin"_s, patternBytes(3'000'000, 10));
  ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"1M"_s, source}).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  const QStringList chain = listFolder(folder);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  for (rlim_t limit : {rlim_t(1), rlim_t(1'500'000)}) {
    const std::string what = "limit " + std::to_string(limit);
    ChildRun run = runUnder(QString::fromUtf8(TESSELON_APP_PATH), {folder + u"/file_0001.tsl"_s},
                            {RLIMIT_FSIZE, limit}, {}, env);
    EXPECT_FALSE(run.crashed) << what << ": " << run.err.toStdString();
    EXPECT_EQ(run.status, 1) << what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"ulimit -f"_s)) << what << ": " << run.err.toStdString();
    EXPECT_EQ(listFolder(folder), chain) << what;
  }
}

// Another process overwrites the source in place while the split reads it, at a different
// moment each round. Whatever the moment, status 0 must come with a checksum file that
// sha256sum accepts for the pieces and, after a join, for the rebuilt file; otherwise the split
// says that the file changed and leaves nothing.
TEST(CliLimits, ASourceOverwrittenDuringTheSplitNeverGivesAContradictingChecksumFile) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(48'000'000, 8);
  const QString source = temp.file(u"s.bin"_s);
  const QString folder = temp.file(u"tesselon"_s);
  int refused = 0;
  for (int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(testing::Message() << "overwrite after " << delayMs << " ms");
    QDir(folder).removeRecursively();
    temp.write(u"s.bin"_s, bytes);
    QProcess split;
    split.setProcessChannelMode(QProcess::SeparateChannels);
    split.setProcessEnvironment(japaneseEnvironment());
    split.start(kCli, {u"split"_s, u"-q"_s, u"--no-sync"_s, u"--size"_s, u"4M"_s, source});
    ASSERT_TRUE(split.waitForStarted(10000));
    // Another writer: an opening of its own, writing in place as an editor or a download does.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const QByteArray patch(1 << 20, 'X');
    for (off_t at : {off_t(20'000'000), off_t(44'000'000)}) {
      ASSERT_EQ(::pwrite(fd, patch.constData(), patch.size(), at), patch.size());
    }
    ::close(fd);
    ASSERT_TRUE(split.waitForFinished(120000));
    ASSERT_EQ(split.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(split.readAllStandardError());
    if (split.exitCode() == 1) {
      ++refused;
      EXPECT_TRUE(err.contains(u"書き換えられました"_s)) << err.toStdString();
      EXPECT_EQ(listFolder(temp.path()), QStringList{u"s.bin"_s});
      continue;
    }
    ASSERT_EQ(split.exitCode(), 0) << err.toStdString();
    QByteArray out;
    EXPECT_EQ(runProgram(u"sha256sum"_s,
                         {u"-c"_s, u"--quiet"_s, u"--ignore-missing"_s, u"s.bin.sha256"_s}, &out,
                         nullptr, folder),
              0)
        << out.toStdString();
    ASSERT_EQ(cli({u"join"_s, u"-q"_s, u"--no-sync"_s, folder + u"/file_0001.tsl"_s}).status, 0);
    EXPECT_EQ(runProgram(u"sha256sum"_s, {u"-c"_s, u"--quiet"_s, u"s.bin.sha256"_s}, &out, nullptr,
                         folder),
              0)
        << out.toStdString();
  }
  std::printf("[ note ] %d of 7 overwritten splits were refused\n", refused);
}

TEST(CliLimits, WhatIsNotAnOrdinaryFileIsRefusedWithAMessage) {
  TempFolder temp;
  const QString fifo = temp.file(u"pipe"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& source : {fifo, u"/dev/stdin"_s, u"/dev/null"_s}) {
    SCOPED_TRACE(source.toStdString());
    // Standard input is the pipe that QProcess gives the child, closed at once.
    ChildRun run = cli({u"split"_s, u"--out"_s, temp.path(), source}, {}, temp.path());
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"通常のファイルではない"_s)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"必要はありません"_s)) << run.err.toStdString();
    EXPECT_EQ(listFolder(temp.path()), QStringList{u"pipe"_s});
  }
}

}  // namespace
