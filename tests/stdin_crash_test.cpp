// A split of standard input killed with SIGKILL at three moments seen from outside: early (the
// first pieces being written), midway (hundreds of pieces staged), and during the commit (the
// stream has ended and names are appearing). The child reads a real pipe that the test feeds,
// so each moment comes with the bytes the test has sent. Every name left holds what a complete
// split writes under it (or what stood there before), and the next run leaves nothing hidden.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <cstring>
#include <iostream>
#include <vector>

#include "tests/child_process.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;


namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);
constexpr qint64 kLongestWaitMs = 60000;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// A tesselon-cli child whose standard input is a pipe that the test writes.
class PipedChild : public ChildProcess {
 public:
  explicit PipedChild(const QStringList& arguments) : ChildProcess(kCli, arguments, 0, true) {}
};

// Files the child holds open in `folder`, named or not (staged pieces without a name show as
// "FOLDER/#INODE (deleted)").
int heldFiles(pid_t pid, const QString& folder) {
  int held = 0;
  const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
  const QByteArray inFolder = native(folder) + "/";
  DIR* dir = ::opendir(fds.constData());
  if (!dir) return 0;
  char target[4096];
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const QByteArray link = fds + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n > 0 && QByteArray(target, n).startsWith(inFolder)) ++held;
  }
  ::closedir(dir);
  return held;
}

// Names in `folder`: not hidden, and hidden (a run's files being written, or moved aside).
struct Names {
  int plain = 0;
  int hidden = 0;
};

Names namesIn(const QString& folder) {
  Names names;
  for (const QString& n : listFolder(folder)) ++(n.startsWith(u'.') ? names.hidden : names.plain);
  return names;
}

QMap<QString, QByteArray> readFolder(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& n : listFolder(folder)) {
    if (!n.startsWith(u'.')) files.insert(n, readFile(folder + u'/' + n));
  }
  return files;
}

enum class When { kEarly, kMidway, kCommit };

struct StdinKill {
  const char* name;
  When when;
  qint64 sent;  // bytes sent before the moment is awaited
  int atLeast;  // staged files (held or hidden), or new names for the commit
};

void PrintTo(const StdinKill& c, std::ostream* os) { *os << c.name; }

// 4000 full pieces of 100 bytes and 37 more.
constexpr qint64 kSourceBytes = 4000 * 100 + 37;

class KilledStdinSplit : public ::testing::TestWithParam<StdinKill> {};

TEST_P(KilledStdinSplit, LeavesOnlyWholeFilesAndNothingHiddenAfterTheNextRun) {
  const StdinKill& c = GetParam();
  ::signal(SIGPIPE, SIG_IGN);  // a killed child closes the pipe under a write
  TempFolder temp;
  const QByteArray bytes = patternBytes(kSourceBytes, 17);
  const QString source = temp.write(u"dir.tar"_s, bytes);
  // The reference: the set a complete split of the same bytes makes.
  QDir().mkpath(temp.file(u"reference"_s));
  QByteArray err;
  ASSERT_EQ(runProgram(kCli,
                       {u"split"_s, u"--size"_s, u"0.1"_s, u"--recovery"_s, u"1"_s, u"--out"_s,
                        temp.file(u"reference"_s), source},
                       nullptr, &err),
            0)
      << err.toStdString();
  const QMap<QString, QByteArray> reference = readFolder(temp.file(u"reference/tesselon"_s));
  ASSERT_EQ(reference.size(), 4001 + 3) << "the pieces, the checksum file, the recovery files";

  // The folder holds a small set of another file and a file of the user's before the split.
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  QDir().mkpath(out);
  const QString small = temp.write(u"small.bin"_s, patternBytes(2500, 3));
  ASSERT_EQ(runProgram(kCli, {u"split"_s, u"--size"_s, u"1"_s, u"--prefix"_s, u"z_"_s, u"--out"_s,
                              out, small}),
            0);
  temp.write(u"out/tesselon/notes.txt"_s, "the user's own");
  const QMap<QString, QByteArray> before = readFolder(folder);

  PipedChild split({u"split"_s, u"--name"_s, u"dir.tar"_s, u"--size"_s, u"0.1"_s, u"--recovery"_s,
                    u"1"_s, u"--out"_s, out, u"-"_s});
  split.send(bytes.left(c.sent));
  if (c.when == When::kCommit) split.closeInput();
  QElapsedTimer waited;
  waited.start();
  bool stopped = false;
  while (split.running() && waited.elapsed() < kLongestWaitMs) {
    const Names names = namesIn(folder);
    const bool there = c.when == When::kCommit
                           ? names.plain >= before.size() + c.atLeast
                           : heldFiles(split.pid(), folder) + names.hidden >= c.atLeast;
    if (there) {
      stopped = split.stop();
      break;
    }
    ::usleep(200);
  }
  ASSERT_TRUE(stopped) << "the moment never came; the split ended with " << split.exitCode() << ": "
                       << split.err().toStdString();
  const Names seen = namesIn(folder);
  const int held = heldFiles(split.pid(), folder);
  split.kill();
  std::cout << "[ crash    ] stdin split killed " << c.name << " after " << c.sent
            << " bytes, holding " << held << " files: " << seen.plain - before.size() << " of "
            << reference.size() << " names given, " << seen.hidden << " hidden files\n";

  // Every name holds what stood there before or what the complete split writes under it.
  for (const QString& n : listFolder(folder)) {
    if (n.startsWith(u'.')) continue;
    const QByteArray content = readFile(folder + u'/' + n);
    EXPECT_TRUE((before.contains(n) && before[n] == content) ||
                (reference.contains(n) && reference[n] == content))
        << n.toStdString() << " (" << content.size() << " bytes) is not whole";
  }
  // Killed before the stream ended, the split named nothing.
  if (c.when != When::kCommit) {
    EXPECT_EQ(readFolder(folder), before);
  }

  // The next run in the folder clears what the dead one left.
  ASSERT_EQ(runProgram(kCli,
                       {u"split"_s, u"--size"_s, u"1"_s, u"--prefix"_s, u"y_"_s, u"--out"_s, out,
                        temp.write(u"other.bin"_s, patternBytes(3100, 4))},
                       nullptr, &err),
            0)
      << err.toStdString();
  EXPECT_EQ(namesIn(folder).hidden, 0) << listFolder(folder).join(u' ').toStdString();
  EXPECT_EQ(readFolder(folder)[u"notes.txt"_s], QByteArray("the user's own"));
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledStdinSplit,
                         ::testing::Values(StdinKill{"Early", When::kEarly, 450, 3},
                                           StdinKill{"Midway", When::kMidway, 250'000, 2000},
                                           StdinKill{"DuringTheCommit", When::kCommit, kSourceBytes,
                                                     1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// SIGTERM (or Ctrl-C's SIGINT) while the split waits on a pipe that gives nothing: the read is
// cut short, the split stops, cleans up and says so.
TEST(InterruptedStdinSplit, StopsWhileWaitingOnAnIdlePipeAndLeavesNothing) {
  TempFolder temp;
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  temp.write(u"out/tesselon/notes.txt"_s, "the user's own");
  PipedChild split(
      {u"split"_s, u"--name"_s, u"dir.tar"_s, u"--size"_s, u"0.1"_s, u"--out"_s, out, u"-"_s});
  split.send(patternBytes(450, 2));
  QElapsedTimer waited;
  waited.start();
  while (split.running() && heldFiles(split.pid(), folder) < 5 &&
         waited.elapsed() < kLongestWaitMs) {
    ::usleep(200);
  }
  ASSERT_TRUE(split.running()) << split.err().toStdString();
  // Four pieces are in and the fifth started: the split now waits for the pipe.
  ::kill(split.pid(), SIGTERM);
  while (split.running() && waited.elapsed() < kLongestWaitMs) ::usleep(1000);
  EXPECT_EQ(split.exitCode(), 130);
  EXPECT_EQ(QString::fromUtf8(split.err()),
            u"tesselon-cli: 標準入力: 中断しました。何も書き換えていません。\n"_s);
  EXPECT_EQ(listFolder(folder), QStringList({u"notes.txt"_s}));
}

}  // namespace
