// Crash, side-by-side and power-cut tests with real processes on real file systems: tesselon-cli
// children stopped at a moment seen from outside (their open files in /proc, the names in the
// folder) and killed with SIGKILL there, during a split, a re-split over an earlier chain, a
// split replacing an earlier set and a join; children working in one folder at once; and, as root,
// an ext4 image shut down the way a power cut leaves it right after a run reported success, then
// mounted again.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <cstring>
#include <iostream>
#include <vector>

#include "join/chain_joiner.h"
#include "platform/failure.h"
#include "platform/run_files.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/child_process.h"
#include "tests/sanitizer.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// Any wait on a child is bounded by this: a child that hangs fails the test instead of the run.
constexpr qint64 kLongestWaitMs = 60000;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The kill -9 tests run the real program as a child.
using Child = ChildProcess;

// What a folder holds: names the program gives its files, and hidden run files by kind.
struct FolderCounts {
  int finalNames = 0;   // names not beginning with "."
  int parts = 0;        // hidden files being written: ".NAME.PID-N.part"
  int aside = 0;        // earlier files moved aside: ".NAME.PID-N.old"
  int otherHidden = 0;  // any other hidden name
};

FolderCounts countFolder(const QString& folder) {
  FolderCounts counts;
  DIR* dir = ::opendir(native(folder).constData());
  if (!dir) return counts;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const size_t length = std::strlen(name);
    auto endsWith = [&](const char* tail) {
      const size_t n = std::strlen(tail);
      return length >= n && std::strcmp(name + length - n, tail) == 0;
    };
    if (name[0] != '.') {
      ++counts.finalNames;
    } else if (endsWith(".part")) {
      ++counts.parts;
    } else if (endsWith(".old")) {
      ++counts.aside;
    } else {
      ++counts.otherHidden;
    }
  }
  ::closedir(dir);
  return counts;
}

// The hidden names in `folder`.
QStringList hiddenNames(const QString& folder) {
  QStringList names;
  for (const QString& n : listFolder(folder)) {
    if (n.startsWith(u'.')) names.append(n);
  }
  return names;
}

// What a (stopped) process holds open in `folder`: files with a name there, and files without a
// name yet (which the kernel shows as "FOLDER/#INODE (deleted)").
struct HeldCounts {
  int files = 0;             // every open file in the folder, named or not
  int unnamed = 0;           // of those, the ones without a name
  qint64 unnamedBytes = -1;  // the length of the longest file without a name; -1: none
};

HeldCounts heldFiles(pid_t pid, const QString& folder) {
  HeldCounts held;
  const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
  const QByteArray inFolder = native(folder) + "/";
  DIR* dir = ::opendir(fds.constData());
  if (!dir) return held;
  char target[4096];
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const QByteArray link = fds + "/" + entry->d_name;
    ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0) continue;
    QByteArray path(target, n);
    if (!path.startsWith(inFolder)) continue;
    ++held.files;
    if (!path.endsWith(" (deleted)")) continue;
    ++held.unnamed;
    struct stat st;
    if (::stat(link.constData(), &st) == 0)
      held.unnamedBytes = std::max<qint64>(held.unnamedBytes, st.st_size);
  }
  ::closedir(dir);
  return held;
}

// A moment in a child's work, as seen from outside.
enum class Watch {
  kHeldFiles,     // it holds at least N files open in the folder (writing pieces)
  kParts,         // at least N hidden files being written stand in the folder
  kAside,         // at least N earlier files stand moved aside (a commit over an earlier chain)
  kFinalNames,    // at least N names stand in the folder (a commit)
  kUnnamedBytes,  // a file without a name that it holds has at least N bytes (a join's output)
};

struct Moment {
  Watch watch;
  qint64 atLeast;
};

std::ostream& operator<<(std::ostream& os, const Moment& m) {
  static const char* const kNames[] = {"held files", "hidden parts", "files aside", "final names",
                                       "unnamed bytes"};
  return os << kNames[static_cast<int>(m.watch)] << " >= " << m.atLeast;
}

bool reached(pid_t pid, const QString& folder, const Moment& m) {
  switch (m.watch) {
    case Watch::kHeldFiles:
      return heldFiles(pid, folder).files >= m.atLeast;
    case Watch::kUnnamedBytes:
      return heldFiles(pid, folder).unnamedBytes >= m.atLeast;
    case Watch::kParts:
      return countFolder(folder).parts >= m.atLeast;
    case Watch::kAside:
      return countFolder(folder).aside >= m.atLeast;
    case Watch::kFinalNames:
      return countFolder(folder).finalNames >= m.atLeast;
  }
  return false;
}

// Polls the child's work until `moment` comes, and stops the child there. False when the child
// ended first. Each look takes the time it takes; nothing depends on how long the child needs.
bool stopAt(Child& child, const QString& folder, const Moment& moment) {
  QElapsedTimer waited;
  waited.start();
  while (child.running()) {
    if (reached(child.pid(), folder, moment)) return child.stop();
    if (waited.elapsed() > kLongestWaitMs) {
      ADD_FAILURE() << "the moment " << moment << " never came";
      return false;
    }
    ::usleep(200);
  }
  return false;
}

// Every file under a name in `folder`, by name.
QMap<QString, QByteArray> readFolder(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& n : listFolder(folder)) {
    if (!n.startsWith(u'.')) files.insert(n, readFile(folder + u"/"_s + n));
  }
  return files;
}

// A reference: the files that a complete split of `source` with `prefix` makes (in the form
// that `form`, options of the split, chooses), read back.
QMap<QString, QByteArray> referenceChain(const QString& source, const QString& prefix,
                                         const QString& sizeText, const QStringList& form = {}) {
  TempFolder out;
  QByteArray err;
  EXPECT_EQ(runProgram(kCli,
                       QStringList{u"split"_s, u"--size"_s, sizeText, u"--prefix"_s, prefix,
                                   u"--out"_s, out.path(), source} +
                           form,
                       nullptr, &err),
            0)
      << err.toStdString();
  return readFolder(out.file(u"tesselon"_s));
}

// Names in `folder` whose bytes are neither those of the same name in `a` nor in `b`: a file
// under a final name that is not whole (or mixes two runs).
QStringList notWhole(const QString& folder, const QMap<QString, QByteArray>& a,
                     const QMap<QString, QByteArray>& b = {}) {
  QStringList bad;
  for (const QString& n : listFolder(folder)) {
    if (n.startsWith(u'.')) continue;
    const QByteArray bytes = readFile(folder + u"/"_s + n);
    if ((a.contains(n) && a[n] == bytes) || (b.contains(n) && b[n] == bytes)) continue;
    bad.append(n + u" ("_s + QString::number(bytes.size()) + u" bytes)"_s);
  }
  return bad;
}

// Copies a chain into `folder`, as an earlier split left it.
void putChain(const QString& folder, const QMap<QString, QByteArray>& chain) {
  QDir().mkpath(folder);
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    QFile f(folder + u"/"_s + it.key());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(it.value()), it.value().size());
  }
}

// The path a join child reported, without the line's end.
QString reportedPath(const Child& join) { return QString::fromLocal8Bit(join.out()).trimmed(); }

// Runs a split to its end; an --out folder is made first.
int splitNow(const QStringList& arguments, QByteArray* err = nullptr) {
  const qsizetype out = arguments.indexOf(u"--out"_s);
  if (out >= 0) QDir().mkpath(arguments[out + 1]);
  return runProgram(kCli, QStringList{u"split"_s} + arguments, nullptr, err);
}

// ---------------------------------------------------------------------------------------------
// A split killed at one moment of its work.

// What runs in the folder after the kill: a split (of another file, prefix "y_") or a join (of
// the small chain "z_" that stood there already). Either clears what dead runs left.
enum class LaterRun { kSplit, kJoin };

struct SplitKill {
  const char* name;
  int openFiles;  // limit of open files for the child; 0: the system's
  Moment moment;
  bool leavesHidden;  // a kill at that moment leaves hidden files for the later run to clear
  LaterRun later;
};

void PrintTo(const SplitKill& c, std::ostream* os) { *os << c.name; }

// 4000 full pieces of 100 bytes and a remainder.
constexpr qint64 kSplitPieces = 4000;

class KilledSplit : public ::testing::TestWithParam<SplitKill> {
 protected:
  static void SetUpTestSuite() {
    source_ = new TempFolder;
    source_->write(u"movie.avi"_s, patternBytes(kSplitPieces * 100 + 37, 11));
    reference_ = new QMap<QString, QByteArray>(
        referenceChain(source_->file(u"movie.avi"_s), u"file_"_s, u"0.1"_s));
  }
  static void TearDownTestSuite() {
    delete reference_;
    delete source_;
  }
  static inline TempFolder* source_ = nullptr;
  static inline QMap<QString, QByteArray>* reference_ = nullptr;
};

TEST_P(KilledSplit, LeavesOnlyWholePiecesAndNothingHiddenAfterTheNextRun) {
  const SplitKill& c = GetParam();
  TempFolder temp;
  const QString source = source_->file(u"movie.avi"_s);
  const QMap<QString, QByteArray>& reference = *reference_;
  const QString small = temp.write(u"small.bin"_s, patternBytes(2500, 3));
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  QDir().mkpath(out);
  ASSERT_EQ(reference.size(), kSplitPieces + 2) << "the pieces and the checksum file";
  // A small complete chain stands in the folder before the split; the later join rebuilds it.
  ASSERT_EQ(splitNow({u"--size"_s, u"1"_s, u"--prefix"_s, u"z_"_s, u"--out"_s, out, small}), 0);
  const QMap<QString, QByteArray> smallChain = readFolder(folder);
  // Three pieces and their checksum file: the moments below count the folder's names with these.
  ASSERT_EQ(smallChain.size(), 4);

  Child split(kCli, {u"split"_s, u"--size"_s, u"0.1"_s, u"--out"_s, out, source}, c.openFiles);
  ASSERT_TRUE(stopAt(split, folder, c.moment))
      << "the split ended (exit " << split.wait() << ") before " << c.moment << "; "
      << split.err().toStdString();
  const HeldCounts held = heldFiles(split.pid(), folder);
  const FolderCounts seen = countFolder(folder);
  split.kill();
  std::cout << "[ crash    ] split killed at " << c.moment << ": it held " << held.files
            << " files (" << held.unnamed << " without a name); the folder had "
            << seen.finalNames - smallChain.size() << " of " << reference.size()
            << " pieces named, " << seen.parts << " hidden parts, " << seen.aside << " aside\n";

  // Every name holds what the complete split writes under it, or the small chain's piece.
  EXPECT_EQ(notWhole(folder, reference, smallChain), QStringList());
  EXPECT_EQ(!hiddenNames(folder).isEmpty(), c.leavesHidden) << listFolder(folder).size();

  QByteArray err;
  if (c.later == LaterRun::kSplit) {
    ASSERT_EQ(splitNow({u"--size"_s, u"1"_s, u"--prefix"_s, u"y_"_s, u"--out"_s, out,
                        temp.write(u"other.bin"_s, patternBytes(3100, 4))},
                       &err),
              0)
        << err.toStdString();
  } else {
    ASSERT_EQ(runProgram(kCli, {u"join"_s, folder + u"/z_0001.tsl"_s}, nullptr, &err), 0)
        << err.toStdString();
    EXPECT_EQ(readFile(folder + u"/small.bin"_s), readFile(small));
  }
  EXPECT_EQ(hiddenNames(folder), QStringList());
  EXPECT_EQ(notWhole(folder, reference, smallChain).filter(u"file_"_s), QStringList());
}

// The moments: early and halfway through writing the pieces (without names, or, under a low
// limit of open files, partly under hidden names), early and halfway through naming them, and
// near the end of the naming. The commit names the first piece last.
INSTANTIATE_TEST_SUITE_P(
    Moments, KilledSplit,
    ::testing::Values(
        SplitKill{"writing_first", 0, {Watch::kHeldFiles, 2}, false, LaterRun::kSplit},
        SplitKill{"writing_half", 0, {Watch::kHeldFiles, kSplitPieces / 2}, false, LaterRun::kJoin},
        SplitKill{"naming_early", 0, {Watch::kFinalNames, 4 + 20}, false, LaterRun::kSplit},
        SplitKill{
            "naming_half", 0, {Watch::kFinalNames, 4 + kSplitPieces / 2}, false, LaterRun::kJoin},
        SplitKill{"naming_near_end",
                  0,
                  {Watch::kFinalNames, 4 + kSplitPieces * 9 / 10},
                  false,
                  LaterRun::kSplit},
        SplitKill{
            "spilled_writing", 300, {Watch::kParts, kSplitPieces / 2}, true, LaterRun::kSplit},
        SplitKill{"spilled_naming",
                  300,
                  {Watch::kFinalNames, 4 + kSplitPieces / 2},
                  true,
                  LaterRun::kJoin}),
    [](const auto& info) { return std::string(info.param.name); });

// A split that writes recovery files, killed while it writes the pieces, while it writes the
// recovery data (the pieces written and held, one file more open), and while it names its files:
// every name holds what the complete split writes under it, recovery files included, and a later
// run leaves nothing hidden.
TEST(KilledSplitWithRecovery, LeavesOnlyWholeFilesUnderFinalNames) {
  TempFolder sources;
  const QString source = sources.write(u"movie.avi"_s, patternBytes(kSplitPieces * 100 + 37, 12));
  const QStringList recovery{u"--recovery"_s, u"50%"_s};
  const QMap<QString, QByteArray> reference =
      referenceChain(source, u"file_"_s, u"0.1"_s, recovery);
  // The pieces, the checksum file, the index and its volumes.
  ASSERT_GT(reference.size(), kSplitPieces + 4);
  ASSERT_TRUE(reference.contains(u"movie.avi.par2"_s));
  const std::vector<Moment> moments{{Watch::kHeldFiles, 2},
                                    {Watch::kHeldFiles, kSplitPieces + 3},
                                    {Watch::kFinalNames, kSplitPieces / 2},
                                    {Watch::kFinalNames, kSplitPieces + 2}};
  int landed = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(::testing::Message() << "killed at " << moment);
    TempFolder temp;
    const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
    QDir().mkpath(out);
    Child split(kCli, QStringList{u"split"_s, u"--size"_s, u"0.1"_s, u"--out"_s, out} + recovery +
                          QStringList{source});
    const bool stopped = stopAt(split, folder, moment);
    const FolderCounts seen = countFolder(folder);
    split.kill();
    if (!stopped) {
      EXPECT_EQ(split.wait(), 0) << split.err().toStdString();
    }
    landed += stopped;
    std::cout << "[ crash    ] split with recovery killed at " << moment << ": "
              << (stopped ? "" : "(it had ended) ") << seen.finalNames << " of " << reference.size()
              << " names given\n";
    EXPECT_EQ(notWhole(folder, reference), QStringList());
    QByteArray err;
    ASSERT_EQ(splitNow({u"--size"_s, u"1"_s, u"--prefix"_s, u"y_"_s, u"--out"_s, out,
                        temp.write(u"other.bin"_s, patternBytes(3100, 4))},
                       &err),
              0)
        << err.toStdString();
    EXPECT_EQ(hiddenNames(folder), QStringList());
    EXPECT_EQ(notWhole(folder, reference).filter(u"movie.avi"_s), QStringList());
  }
  // The kills must land, or the test proves nothing.
  EXPECT_GE(landed, 3);
}

// ---------------------------------------------------------------------------------------------
// A re-split killed over an earlier output: the folder holds what a split of one file A wrote,
// and a split of another file B of the same name, with the same piece names, is killed at many
// moments of its work, most of them while it names its files (moving A's aside). What a user
// rebuilds from afterwards (the first piece with a join; the restore script of the
// self-restoring form, run by a real sh) fails or rebuilds exactly A or exactly B, never a mix.
struct ResplitCase {
  const char* name;
  bool selfRestoring;
  qint64 piecesA, piecesB;  // full pieces of 100 bytes
};

void PrintTo(const ResplitCase& c, std::ostream* os) { *os << c.name; }

class KilledResplit : public ::testing::TestWithParam<ResplitCase> {};

TEST_P(KilledResplit, WhatRebuildsAfterwardsGivesOneRunOrFails) {
  const ResplitCase& c = GetParam();
  TempFolder sources;
  const QByteArray bytesA = patternBytes(c.piecesA * 100 + 55, 21);
  const QByteArray bytesB = patternBytes(c.piecesB * 100 + 55, 22);
  const QString sourceA = sources.write(u"a/movie.avi"_s, bytesA);
  const QString sourceB = sources.write(u"b/movie.avi"_s, bytesB);
  const QStringList form = c.selfRestoring ? QStringList{u"--self-restoring"_s} : QStringList{};
  const QMap<QString, QByteArray> chainA = referenceChain(sourceA, u"file_"_s, u"0.1"_s, form);
  const QMap<QString, QByteArray> chainB = referenceChain(sourceB, u"file_"_s, u"0.1"_s, form);
  const qint64 countA = chainA.size(), countB = chainB.size();
  // The checksum file, and the restore scripts of the self-restoring form.
  const qint64 companions = 1 + (c.selfRestoring ? 2 : 0);
  ASSERT_EQ(countA, c.piecesA + 1 + companions);
  ASSERT_EQ(countB, c.piecesB + 1 + companions);

  // The commit moves A's entry points (its first piece, or its scripts) aside, then names B's
  // files (moving each of A's aside first), and B's entry points last; the moments follow it.
  std::vector<Moment> moments{{Watch::kHeldFiles, countB / 2}};
  for (qint64 aside : {qint64{1}, qint64{2}, qint64{3}, qint64{10}, countA / 4, countA / 2,
                       countA * 3 / 4, countA - 20, countA}) {
    moments.push_back({Watch::kAside, aside});
  }
  // Past the names A had: B's new names, and at last all of B's, its entry points too (the
  // kill may then come after the end).
  if (countB > countA + 40) {
    for (qint64 beyond : {qint64{1}, (countB - countA) / 2, countB - countA - 20}) {
      moments.push_back({Watch::kFinalNames, countA + beyond});
    }
    moments.push_back({Watch::kFinalNames, countB});
  }

  int inCommit = 0, endedFirst = 0, rebuiltA = 0, rebuiltB = 0, failed = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(::testing::Message() << "killed at " << moment);
    TempFolder temp;
    const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
    putChain(folder, chainA);
    Child split(kCli, QStringList{u"split"_s, u"--size"_s, u"0.1"_s, u"--out"_s, out} + form +
                          QStringList{sourceB});
    const bool stopped = stopAt(split, folder, moment);
    const FolderCounts seen = countFolder(folder);
    split.kill();
    if (!stopped) {
      ++endedFirst;
      EXPECT_EQ(split.wait(), 0) << split.err().toStdString();
    }
    // Which of B's files stand under their names: the commit had begun when any did, or when
    // any of A's stood aside.
    int namedB = 0;
    for (auto it = chainB.begin(); it != chainB.end(); ++it) {
      QFile f(folder + u"/"_s + it.key());
      if (f.open(QIODevice::ReadOnly) && f.readAll() == it.value() &&
          chainA[it.key()] != it.value())
        ++namedB;
    }
    const bool committing = stopped && (seen.aside > 0 || namedB > 0);
    inCommit += committing;
    EXPECT_EQ(notWhole(folder, chainA, chainB), QStringList());

    // The user rebuilds the file as the form tells.
    std::unique_ptr<Child> rebuild;
    if (c.selfRestoring) {
      rebuild = std::make_unique<Child>(u"/bin/sh"_s, QStringList{folder + u"/movie.avi.sh"_s});
    } else {
      rebuild = std::make_unique<Child>(kCli, QStringList{u"join"_s, folder + u"/file_0001.tsl"_s});
    }
    const int code = rebuild->wait();
    const char* outcome = "failed";
    if (code == 0) {
      const QString rebuiltPath = folder + u"/movie.avi"_s;
      if (!c.selfRestoring) {
        EXPECT_EQ(reportedPath(*rebuild), rebuiltPath);
      }
      const QByteArray rebuilt = readFile(rebuiltPath);
      EXPECT_TRUE(rebuilt == bytesA || rebuilt == bytesB)
          << "what was rebuilt after a killed re-split (" << rebuilt.size()
          << " bytes) is neither file";
      outcome = rebuilt == bytesA ? "A" : rebuilt == bytesB ? "B" : "a mix";
      rebuiltA += rebuilt == bytesA;
      rebuiltB += rebuilt == bytesB;
      QFile::remove(rebuiltPath);
    } else {
      ++failed;
      EXPECT_TRUE(rebuild->ended()) << rebuild->err().toStdString();
    }
    std::cout << "[ crash    ] re-split killed at " << moment << ": " << seen.aside
              << " of A's files aside, " << namedB << " of B's named"
              << (stopped ? (committing ? " (in the commit)" : "") : " (it had ended)")
              << "; the rebuild " << (code == 0 ? "gave " : "") << outcome << "\n";

    // A later split in the folder clears what the killed one left aside or half written.
    QByteArray err;
    ASSERT_EQ(splitNow({u"--size"_s, u"1"_s, u"--prefix"_s, u"y_"_s, u"--out"_s, out,
                        temp.write(u"other.bin"_s, patternBytes(3100, 4))},
                       &err),
              0)
        << err.toStdString();
    EXPECT_EQ(hiddenNames(folder), QStringList());
  }
  std::cout << "[ crash    ] re-split (" << c.name << "): " << inCommit << " of " << moments.size()
            << " kills landed in the commit, " << endedFirst
            << " came after the end; rebuilds: " << rebuiltA << " gave A, " << rebuiltB
            << " gave B, " << failed << " failed\n";
  // The kills must reach the commit, or the test proves nothing about it.
  EXPECT_GE(inCommit, static_cast<int>(moments.size()) - 4);
}

// A longer chain over a shorter one; and self-restoring files of the same length over each
// other, where a script that checks only the length would rebuild a mix.
INSTANTIATE_TEST_SUITE_P(Forms, KilledResplit,
                         ::testing::Values(ResplitCase{"chained", false, 1500, 2500},
                                           ResplitCase{"self_restoring", true, 2000, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The same file split again at a larger size over its earlier set, killed at many moments of
// the commit that replaces it (moving the earlier set's files aside, its surplus pieces and
// companions among them, then naming the new ones). Once the next run has been in the folder,
// the folder holds exactly the earlier set or exactly the new one: every name with its bytes,
// no surplus piece, no stale checksum or recovery file, nothing hidden.
// The new set comes from a file, or from standard input (`split --name movie.avi -`, the file
// its standard input).
struct ReplaceKill {
  const char* name;
  QStringList form;  // both splits' options besides the size
  bool stream = false;
};

void PrintTo(const ReplaceKill& c, std::ostream* os) { *os << c.name; }

class KilledReplacingSplit : public ::testing::TestWithParam<ReplaceKill> {};

TEST_P(KilledReplacingSplit, LeavesTheEarlierSetOrTheNewOneWhole) {
  const ReplaceKill& c = GetParam();
  TempFolder sources;
  const QString movie = sources.write(u"movie.avi"_s, patternBytes(2000 * 100 + 55, 23));
  const QMap<QString, QByteArray> setA = referenceChain(movie, u"file_"_s, u"0.1"_s, c.form);
  const QMap<QString, QByteArray> setB = referenceChain(movie, u"file_"_s, u"0.4"_s, c.form);
  const qint64 countA = setA.size();
  ASSERT_GT(countA, setB.size() + 1000);
  std::vector<Moment> moments;
  if (!c.stream) moments.push_back({Watch::kHeldFiles, setB.size() / 2});
  for (qint64 aside : {qint64{1}, qint64{2}, qint64{10}, countA / 4, countA / 2, countA * 3 / 4,
                       countA - 10, countA}) {
    moments.push_back({Watch::kAside, aside});
  }
  // A moment that never comes: the split runs to its end.
  moments.push_back({Watch::kFinalNames, countA * 10});
  int inCommit = 0, gaveA = 0, gaveB = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(::testing::Message() << "killed at " << moment);
    TempFolder temp;
    const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
    putChain(folder, setA);
    const QStringList options = QStringList{u"--size"_s, u"0.4"_s, u"--out"_s, out} + c.form;
    Child split = c.stream
                      ? Child(u"/bin/sh"_s,
                              QStringList{u"-c"_s, uR"(f=$1; shift; exec "$0" "$@" < "$f")"_s, kCli,
                                          movie, u"split"_s, u"--name"_s, u"movie.avi"_s} +
                                  options + QStringList{u"-"_s})
                      : Child(kCli, QStringList{u"split"_s} + options + QStringList{movie});
    const bool stopped = stopAt(split, folder, moment);
    const FolderCounts seen = countFolder(folder);
    split.kill();
    if (!stopped) {
      EXPECT_EQ(split.wait(), 0) << split.err().toStdString();
    }
    inCommit += stopped && seen.aside > 0;
    EXPECT_EQ(notWhole(folder, setA, setB), QStringList());

    // The next run in the folder, a split of another file, finishes what the killed one left.
    QByteArray err;
    ASSERT_EQ(splitNow({u"--size"_s, u"1"_s, u"--prefix"_s, u"y_"_s, u"--out"_s, out,
                        temp.write(u"other.bin"_s, patternBytes(3100, 4))},
                       &err),
              0)
        << err.toStdString();
    EXPECT_EQ(hiddenNames(folder), QStringList());
    QMap<QString, QByteArray> left = readFolder(folder);
    for (const QString& n : left.keys()) {
      if (n.startsWith(u"y_"_s) || n.startsWith(u"other.bin"_s)) left.remove(n);
    }
    const char* outcome = left == setA ? "the earlier set" : left == setB ? "the new set" : "a mix";
    EXPECT_TRUE(left == setA || left == setB) << left.size() << " files left, neither set ("
                                              << setA.size() << " or " << setB.size() << " files)";
    gaveA += left == setA;
    gaveB += left == setB;
    std::cout << "[ crash    ] replacing split killed at " << moment << ": " << seen.aside
              << " files aside; after the next run the folder held " << outcome << "\n";
  }
  std::cout << "[ crash    ] replacing split (" << c.name << "): " << inCommit << " of "
            << moments.size() << " kills in the commit; " << gaveA << " left the earlier set, "
            << gaveB << " the new one\n";
  EXPECT_GE(inCommit, static_cast<int>(moments.size()) - 4);
  EXPECT_GE(gaveB, 1) << "the split that was not killed left the new set";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KilledReplacingSplit,
    ::testing::Values(ReplaceKill{"chained", {}},
                      ReplaceKill{"chained_with_recovery", {u"--recovery"_s, u"2"_s}},
                      ReplaceKill{"self_restoring", {u"--self-restoring"_s}},
                      ReplaceKill{"stream_chained", {}, true},
                      ReplaceKill{"stream_chained_with_recovery", {u"--recovery"_s, u"2"_s}, true},
                      ReplaceKill{"stream_self_restoring", {u"--self-restoring"_s}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A join killed at one moment of its work: following the headers (pieces open, no output yet),
// with its output open and empty, half copied, and copied whole (flushing or naming).
struct JoinKill {
  const char* name;
  Moment moment;
  // The moment lasts only a few system calls where flushing costs nothing (a tmpfs): the join
  // may end before it is seen, and then it must have rebuilt the file whole.
  bool mayEndFirst;
};

void PrintTo(const JoinKill& c, std::ostream* os) { *os << c.name; }

constexpr qint64 kJoinBytes = 4000 * 100 + 71;

class KilledJoin : public ::testing::TestWithParam<JoinKill> {};

TEST_P(KilledJoin, LeavesNoPartFileAndNothingElse) {
  const JoinKill& c = GetParam();
  TempFolder temp;
  const QByteArray bytes = patternBytes(kJoinBytes, 31);
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  ASSERT_EQ(
      splitNow({u"--size"_s, u"0.1"_s, u"--out"_s, out, temp.write(u"src/movie.avi"_s, bytes)}), 0);
  const QStringList pieces = listFolder(folder);
  ASSERT_EQ(pieces.size(), 4002) << "4001 pieces and the checksum file";

  Child join(kCli, {u"join"_s, folder + u"/file_0001.tsl"_s});
  if (stopAt(join, folder, c.moment)) {
    const HeldCounts held = heldFiles(join.pid(), folder);
    join.kill();
    std::cout << "[ crash    ] join killed at " << c.moment << ": it held " << held.files
              << " files in the folder, its output " << held.unnamedBytes << " of " << kJoinBytes
              << " bytes\n";
  } else {
    ASSERT_TRUE(c.mayEndFirst) << "the join ended (exit " << join.wait() << ") before " << c.moment;
    EXPECT_EQ(join.wait(), 0) << join.err().toStdString();
    EXPECT_TRUE(QFile::exists(folder + u"/movie.avi"_s));
    std::cout << "[ crash    ] join ended before " << c.moment << "\n";
  }

  // The pieces and nothing else; a rebuilt file only when the kill came after its naming.
  QStringList after = listFolder(folder);
  if (after.removeOne(u"movie.avi"_s)) {
    EXPECT_EQ(readFile(folder + u"/movie.avi"_s), bytes) << "a rebuilt file that is not whole";
    QFile::remove(folder + u"/movie.avi"_s);
  }
  EXPECT_EQ(after, pieces);

  // A later join gets the name itself: nothing stood in its way.
  Child again(kCli, {u"join"_s, folder + u"/file_0001.tsl"_s});
  ASSERT_EQ(again.wait(), 0) << again.err().toStdString();
  EXPECT_EQ(reportedPath(again), folder + u"/movie.avi"_s);
  EXPECT_EQ(readFile(folder + u"/movie.avi"_s), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledJoin,
    ::testing::Values(JoinKill{"following_headers", {Watch::kHeldFiles, 1}, false},
                      JoinKill{"output_open", {Watch::kUnnamedBytes, 0}, false},
                      JoinKill{"half_copied", {Watch::kUnnamedBytes, kJoinBytes / 2}, false},
                      JoinKill{"copied_whole", {Watch::kUnnamedBytes, kJoinBytes}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A join that repairs on the way, killed while it rebuilds the lost pieces into its scratch
// files, and while it joins from them: nothing stands under a final name but a whole rebuilt
// file, every hidden file is a run file of the form the next run clears, the pieces' folder is as
// it was, and the next join clears the leftovers and rebuilds the file. The same for the stream,
// whose scratch files stand in $TMPDIR.
struct RepairKill {
  const char* name;
  Moment moment;
  bool stream;       // `join --out -`, its scratch files in $TMPDIR
  bool mayEndFirst;  // the moment may pass unseen where the machine is fast
  // A piece flipped besides the one deleted; without it the join rebuilds the deleted piece in
  // its own pass (the stand-in of its head the only scratch file), and is killed there.
  bool alsoFlipped = true;
};

void PrintTo(const RepairKill& c, std::ostream* os) { *os << c.name; }

constexpr qint64 kRepairJoinBytes = 12'000'000;

class KilledRepairingJoin : public ::testing::TestWithParam<RepairKill> {};

TEST_P(KilledRepairingJoin, LeavesNothingUnderAFinalNameThatIsNotWhole) {
  const RepairKill& c = GetParam();
  TempFolder temp;
  const QByteArray bytes = patternBytes(kRepairJoinBytes, 33);
  const QString pieces = temp.file(u"pieces"_s), folder = pieces + u"/tesselon"_s;
  ASSERT_EQ(splitNow({u"--size"_s, u"1M"_s, u"--recovery"_s, u"3"_s, u"--out"_s, pieces,
                      temp.write(u"src/movie.avi"_s, bytes)}),
            0);
  ASSERT_TRUE(QFile::remove(folder + u"/file_0004.tsl"_s));
  if (c.alsoFlipped) {
    QFile f(folder + u"/file_0009.tsl"_s);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(5000);
    f.write("flipped");
  }
  const QMap<QString, QByteArray> damaged = readFolder(folder);
  const QString out = temp.file(u"out"_s), tmp = temp.file(u"tmp"_s);
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(tmp));
  const QString watched = c.stream ? tmp : out;
  const QStringList arguments{u"join"_s, u"--out"_s, c.stream ? u"-"_s : out,
                              folder + u"/file_0001.tsl"_s};
  const QByteArray savedTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(tmp));
  {
    Child join(kCli, arguments);
    if (stopAt(join, watched, c.moment)) {
      const FolderCounts seen = countFolder(watched);
      join.kill();
      std::cout << "[ crash    ] repairing join killed at " << c.moment << ": " << seen.parts
                << " scratch files\n";
    } else {
      EXPECT_TRUE(c.mayEndFirst) << "the join ended (exit " << join.wait() << ") before "
                                 << c.moment;
      EXPECT_EQ(join.wait(), 0) << join.err().toStdString();
      std::cout << "[ crash    ] repairing join ended before " << c.moment << "\n";
    }
  }
  for (const QString& where : {out, tmp}) {
    EXPECT_EQ(notWhole(where, {{u"movie.avi"_s, bytes}}), QStringList());
    for (const QString& name : hiddenNames(where)) {
      EXPECT_TRUE(runfiles::parseRunFile(name).has_value()) << name.toStdString();
    }
  }
  EXPECT_EQ(readFolder(folder), damaged) << "the pieces are only read";
  EXPECT_EQ(hiddenNames(folder), QStringList());

  // The next run of the same kind clears what the killed one left, and repairs again.
  QFile::remove(out + u"/movie.avi"_s);
  Child again(kCli, arguments);
  EXPECT_EQ(again.wait(), 0) << again.err().toStdString();
  if (savedTmp.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", savedTmp);
  }
  EXPECT_EQ(c.stream ? again.out() : readFile(out + u"/movie.avi"_s), bytes);
  EXPECT_EQ(hiddenNames(watched), QStringList());
  EXPECT_EQ(readFolder(folder), damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledRepairingJoin,
    ::testing::Values(
        RepairKill{"rebuilding", {Watch::kParts, 1}, false, false},
        RepairKill{"both_rebuilt", {Watch::kParts, 2}, false, false},
        RepairKill{"joining", {Watch::kUnnamedBytes, 1}, false, true},
        RepairKill{"half_joined", {Watch::kUnnamedBytes, kRepairJoinBytes / 2}, false, true},
        RepairKill{"in_pass_head", {Watch::kParts, 1}, false, false, false},
        RepairKill{"in_pass_joining", {Watch::kUnnamedBytes, 1}, false, true, false},
        RepairKill{
            "in_pass_half", {Watch::kUnnamedBytes, kRepairJoinBytes / 2}, false, true, false},
        RepairKill{"stream_rebuilding", {Watch::kParts, 1}, true, false},
        RepairKill{"stream_both_rebuilt", {Watch::kParts, 2}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Children side by side in one folder. Each is stopped at a moment of its work before the next
// is started, and then all go on together, so that their work overlaps whatever the machine.

// Starts `arguments` and stops it at `moment`; the test fails when it ended before.
std::unique_ptr<Child> startAndStop(const QStringList& arguments, const QString& folder,
                                    const Moment& moment) {
  auto child = std::make_unique<Child>(kCli, arguments);
  EXPECT_TRUE(stopAt(*child, folder, moment))
      << "ended before " << moment << ": the runs did not overlap";
  return child;
}

// Two joins of one chain at once: each ends with the whole file under the name it reports, and
// the one that finds the other's identical file there makes no copy beside it.
TEST(SideBySide, TwoJoinsOfOneChainEachEndWithTheWholeFile) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(3000 * 100 + 9, 41);
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  ASSERT_EQ(
      splitNow({u"--size"_s, u"0.1"_s, u"--out"_s, out, temp.write(u"src/movie.avi"_s, bytes)}), 0);
  const QStringList pieces = listFolder(folder);
  const QStringList join{u"join"_s, folder + u"/file_0001.tsl"_s};
  // The first is stopped with its output half written, the second with its output open.
  auto first = startAndStop(join, folder, {Watch::kUnnamedBytes, bytes.size() / 2});
  auto second = startAndStop(join, folder, {Watch::kUnnamedBytes, 0});
  second->resume();
  first->resume();
  EXPECT_EQ(first->wait(), 0) << first->err().toStdString();
  EXPECT_EQ(second->wait(), 0) << second->err().toStdString();

  const QStringList names{reportedPath(*first), reportedPath(*second)};
  QStringList expected = pieces;
  for (const QString& name : QSet<QString>(names.begin(), names.end())) {
    EXPECT_TRUE(name == folder + u"/movie.avi"_s || name == folder + u"/movie.aviTSL.bak"_s)
        << name.toStdString();
    EXPECT_EQ(readFile(name), bytes) << name.toStdString();
    expected << QFileInfo(name).fileName();
  }
  // Which of the two names the later one keeps to depends on whether the earlier one's name
  // was there when it looked: both outcomes are whole.
  expected.sort();
  EXPECT_EQ(listFolder(folder), expected);
}

// The chain that starts with `first` in `folder` holds `bytes`; its piece names.
QStringList checkChain(const QString& folder, const QString& first, const QByteArray& bytes) {
  QString why;
  auto chain = followChain(piecesInFolder(folder), first, &why);
  EXPECT_TRUE(chain) << why.toStdString();
  if (!chain) return {};
  EXPECT_EQ(chain->data, bytes);
  return chain->pieceNames;
}

TEST(SideBySide, TwoSplitsWithOtherPrefixesBothWhole) {
  TempFolder temp;
  const QByteArray bytesA = patternBytes(3000 * 100 + 3, 51);
  const QByteArray bytesB = patternBytes(2500 * 100 + 4, 52);
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  QDir().mkpath(folder);
  // The first is stopped while it names its pieces, the second while it writes them.
  auto a = startAndStop({u"split"_s, u"--size"_s, u"0.1"_s, u"--prefix"_s, u"a_"_s, u"--out"_s, out,
                         temp.write(u"src/a.bin"_s, bytesA)},
                        folder, {Watch::kFinalNames, 100});
  auto b = startAndStop({u"split"_s, u"--size"_s, u"0.1"_s, u"--prefix"_s, u"b_"_s, u"--out"_s, out,
                         temp.write(u"src/b.bin"_s, bytesB)},
                        folder, {Watch::kHeldFiles, 1000});
  a->resume();
  b->resume();
  EXPECT_EQ(a->wait(), 0) << a->err().toStdString();
  EXPECT_EQ(b->wait(), 0) << b->err().toStdString();
  QStringList names =
      checkChain(folder, u"a_0001.tsl"_s, bytesA) + checkChain(folder, u"b_0001.tsl"_s, bytesB);
  names << u"a.bin.sha256"_s << u"b.bin.sha256"_s;
  names.sort();
  EXPECT_EQ(names.size(), 3001 + 2501 + 2);
  EXPECT_EQ(listFolder(folder), names);
}

// Two re-splits of one file at two sizes, side by side over its earlier set: one is stopped
// while it moves the earlier set aside, the other while it writes its pieces. Each commit
// replaces whatever set stands there when it names its own, so the folder ends with exactly one
// of the two new sets: nothing of the earlier set and nothing of the other new one beside it.
TEST(SideBySide, TwoReSplitsOfOneFileLeaveOneSetWhole) {
  TempFolder temp;
  const QString movie = temp.write(u"src/movie.avi"_s, patternBytes(2000 * 100 + 5, 53));
  const QMap<QString, QByteArray> earlier = referenceChain(movie, u"file_"_s, u"0.1"_s);
  const QMap<QString, QByteArray> setA = referenceChain(movie, u"file_"_s, u"0.3"_s);
  const QMap<QString, QByteArray> setB = referenceChain(movie, u"file_"_s, u"0.7"_s);
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  putChain(folder, earlier);
  auto a = startAndStop({u"split"_s, u"--size"_s, u"0.3"_s, u"--out"_s, out, movie}, folder,
                        {Watch::kAside, 200});
  auto b = startAndStop({u"split"_s, u"--size"_s, u"0.7"_s, u"--out"_s, out, movie}, folder,
                        {Watch::kHeldFiles, 100});
  a->resume();
  b->resume();
  EXPECT_EQ(a->wait(), 0) << a->err().toStdString();
  EXPECT_EQ(b->wait(), 0) << b->err().toStdString();
  const QMap<QString, QByteArray> left = readFolder(folder);
  EXPECT_TRUE(left == setA || left == setB)
      << left.size() << " files, neither new set (" << setA.size() << " or " << setB.size() << ")";
  EXPECT_EQ(hiddenNames(folder), QStringList());
}

TEST(SideBySide, AJoinAndASplitInOneFolderBothWhole) {
  TempFolder temp;
  const QByteArray joined = patternBytes(3000 * 100 + 5, 61);
  const QByteArray split = patternBytes(2500 * 100 + 6, 62);
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  ASSERT_EQ(
      splitNow({u"--size"_s, u"0.1"_s, u"--out"_s, out, temp.write(u"src/movie.avi"_s, joined)}),
      0);
  const QStringList pieces = listFolder(folder);
  auto join =
      startAndStop({u"join"_s, folder + u"/file_0001.tsl"_s}, folder, {Watch::kUnnamedBytes, 0});
  auto splitting = startAndStop({u"split"_s, u"--size"_s, u"0.1"_s, u"--prefix"_s, u"b_"_s,
                                 u"--out"_s, out, temp.write(u"src/b.bin"_s, split)},
                                folder, {Watch::kHeldFiles, 1000});
  join->resume();
  splitting->resume();
  EXPECT_EQ(join->wait(), 0) << join->err().toStdString();
  EXPECT_EQ(splitting->wait(), 0) << splitting->err().toStdString();
  EXPECT_EQ(reportedPath(*join), folder + u"/movie.avi"_s);
  EXPECT_EQ(readFile(folder + u"/movie.avi"_s), joined);
  QStringList names = pieces + checkChain(folder, u"b_0001.tsl"_s, split);
  names << u"movie.avi"_s << u"b.bin.sha256"_s;
  names.sort();
  EXPECT_EQ(listFolder(folder), names);
}

// ---------------------------------------------------------------------------------------------
// A power cut right after a reported success: an ext4 image on a loop device is shut down the
// way a power cut leaves it (its journal not flushed), unmounted and mounted again.

// The shutdown request of ext4 and its flag that drops what the journal holds unwritten.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, __u32);
constexpr __u32 kShutdownWithoutLogFlush = 0x2;

class Ext4Image {
 public:
  // Makes an image of `megabytes` and mounts it; empty, with the reason, when it cannot.
  static std::unique_ptr<Ext4Image> make(int megabytes, std::string* whyNot) {
    auto image = std::unique_ptr<Ext4Image>(new Ext4Image);
    const QString file = image->folder_.file(u"ext4.img"_s);
    QByteArray err;
    if (runProgram(u"truncate"_s, {u"-s"_s, QString::number(megabytes) + u"M"_s, file}, nullptr,
                   &err) != 0 ||
        runProgram(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, file}, nullptr, &err) != 0) {
      *whyNot =
          "cannot make an ext4 image with truncate and mkfs.ext4 (e2fsprogs): " + err.toStdString();
      return nullptr;
    }
    QDir().mkpath(image->path());
    if (!image->mount(whyNot)) return nullptr;
    return image;
  }

  ~Ext4Image() {
    // A mount that stays busy is detached, so that the image's folder can go.
    if (mounted_ && !unmount()) runProgram(u"umount"_s, {u"-l"_s, path()});
  }

  QString path() const { return folder_.file(u"mnt"_s); }
  QString file(const QString& name) const { return path() + u"/"_s + name; }

  bool mount(std::string* whyNot) {
    QByteArray err;
    if (runProgram(u"mount"_s, {u"-o"_s, u"loop"_s, folder_.file(u"ext4.img"_s), path()}, nullptr,
                   &err) != 0) {
      *whyNot = "cannot loop-mount an ext4 image: " + err.toStdString();
      return false;
    }
    mounted_ = true;
    return true;
  }

  bool unmount() {
    mounted_ = runProgram(u"umount"_s, {path()}) != 0;
    return !mounted_;
  }

  // Cuts the power: ext4 stops at once, and what its journal had not written is lost; then the
  // image is mounted again, as after a restart.
  void cutPowerAndRestart() {
    int fd = ::open(native(path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    __u32 flags = kShutdownWithoutLogFlush;
    const int result = ::ioctl(fd, kExt4Shutdown, &flags);
    const int err = errno;
    ::close(fd);
    ASSERT_EQ(result, 0) << "EXT4_IOC_SHUTDOWN: " << std::strerror(err);
    ASSERT_TRUE(unmount());
    std::string whyNot;
    ASSERT_TRUE(mount(&whyNot)) << whyNot;
  }

 private:
  Ext4Image() = default;
  TempFolder folder_;
  bool mounted_ = false;
};

// How the files of a chain came through a power cut, by name against the chain written.
struct Damage {
  int intact = 0, missing = 0, empty = 0, zeroFilled = 0, otherwise = 0;
  bool any() const { return missing + empty + zeroFilled + otherwise > 0; }
};

std::ostream& operator<<(std::ostream& os, const Damage& d) {
  return os << d.intact << " intact, " << d.missing << " missing, " << d.empty << " empty, "
            << d.zeroFilled << " zero-filled, " << d.otherwise << " otherwise wrong";
}

Damage damageTo(const QString& folder, const QMap<QString, QByteArray>& written) {
  Damage d;
  for (auto it = written.begin(); it != written.end(); ++it) {
    QFile f(folder + u"/"_s + it.key());
    if (!f.open(QIODevice::ReadOnly)) {
      ++d.missing;
      continue;
    }
    const QByteArray bytes = f.readAll();
    if (bytes == it.value()) {
      ++d.intact;
    } else if (bytes.isEmpty()) {
      ++d.empty;
    } else if (bytes.count('\0') == bytes.size()) {
      ++d.zeroFilled;
    } else {
      ++d.otherwise;
    }
  }
  return d;
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "loop-mounting an ext4 image and shutting it down needs root; run the suite "
                      "as root (as CI does) to test a power cut after a reported success";
    }
    std::string whyNot;
    image_ = Ext4Image::make(160, &whyNot);
    if (!image_) GTEST_SKIP() << whyNot;
    // 100 pieces of 200 KB and a remainder, from a file outside the image.
    bytes_ = patternBytes(100 * 200000 + 4321, 71);
    source_ = sourceFolder_.write(u"movie.avi"_s, bytes_);
  }

  TempFolder sourceFolder_;
  std::unique_ptr<Ext4Image> image_;
  QByteArray bytes_;
  QString source_;
};

// What the program reports done is on the disk: every piece of a split, and a rebuilt file.
TEST_F(PowerCut, WhatWasReportedDoneSurvives) {
  const QString folder = image_->file(u"tesselon"_s);
  QByteArray err;
  ASSERT_EQ(runProgram(kCli, {u"split"_s, u"--out"_s, image_->path(), source_}, nullptr, &err), 0)
      << err.toStdString();
  const QMap<QString, QByteArray> pieces = readFolder(folder);  // still in memory: as written
  ASSERT_EQ(pieces.size(), 102) << "101 pieces and the checksum file";
  image_->cutPowerAndRestart();
  const Damage split = damageTo(folder, pieces);
  EXPECT_FALSE(split.any()) << split;
  checkChain(folder, u"file_0001.tsl"_s, bytes_);

  QByteArray out;
  ASSERT_EQ(runProgram(kCli, {u"join"_s, folder + u"/file_0001.tsl"_s}, &out, &err), 0)
      << err.toStdString();
  EXPECT_EQ(QString::fromLocal8Bit(out).trimmed(), folder + u"/movie.avi"_s);
  image_->cutPowerAndRestart();
  const Damage join = damageTo(folder, {{u"movie.avi"_s, bytes_}});
  EXPECT_FALSE(join.any()) << join;
  std::cout << "[ power    ] flushed split after a power cut: " << split
            << "; flushed join: " << join << "\n";
}

// The control: the same runs without flushing lose what they wrote, so the test above can fail.
TEST_F(PowerCut, WithoutFlushingTheSameRunsLoseData) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  auto files = makeSystemFileServices();
  SplitSettings s;
  s.source = source_.toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"200"_s).toStdString();
  s.outputLocation = image_->path().toStdString();
  s.flush = false;
  ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  const QString folder = image_->file(u"tesselon"_s);
  const QMap<QString, QByteArray> pieces = readFolder(folder);
  ASSERT_EQ(pieces.size(), 102) << "101 pieces and the checksum file";
  image_->cutPowerAndRestart();
  const Damage split = damageTo(folder, pieces);
  EXPECT_TRUE(split.any()) << "an unflushed split came through whole: " << split;

  // The join reads a chain that is on the disk, and writes without flushing.
  const QString whole = image_->file(u"whole"_s);
  ASSERT_EQ(splitNow({u"--out"_s, whole, source_}), 0);
  chain::ChainJoiner joiner(*files);
  chain::JoinOptions options;
  options.flush = false;
  ASSERT_EQ(joiner.join((whole + u"/tesselon/file_0001.tsl"_s).toStdString(), options),
            chain::ChainEnd::kComplete);
  image_->cutPowerAndRestart();
  const Damage join = damageTo(whole + u"/tesselon"_s, {{u"movie.avi"_s, bytes_}});
  EXPECT_TRUE(join.any()) << "an unflushed join came through whole: " << join;
  std::cout << "[ power    ] unflushed split after a power cut: " << split
            << "; unflushed join: " << join << "\n";
}

// The POSIX restore script's rebuilt file is on the disk when the script says it is done; the
// control, with a `sync` that does nothing first on the PATH, loses it.
TEST_F(PowerCut, TheRestoreScriptsRebuiltFileSurvives) {
  const QString folder = image_->file(u"tesselon"_s);
  QByteArray out, err;
  ASSERT_EQ(
      runProgram(kCli, {u"split"_s, u"--self-restoring"_s, u"--out"_s, image_->path(), source_},
                 nullptr, &err),
      0)
      << err.toStdString();
  image_->cutPowerAndRestart();  // the pieces and the script are on the disk from here on
  TempFolder fakes;
  const QString idleSync = fakes.write(u"bin/sync"_s, "#!/bin/sh\nexit 0\n");
  QFile::setPermissions(idleSync, QFile::ReadOwner | QFile::ExeOwner);
  Damage rebuilt[2];
  // The control goes first: a later removal of the file that has not reached the disk either
  // would bring back an earlier run's file.
  for (bool flushing : {false, true}) {
    SCOPED_TRACE(flushing ? "sync" : "a sync that does nothing");
    QStringList arguments;
    if (!flushing) arguments << u"PATH="_s + fakes.file(u"bin:"_s) + qEnvironmentVariable("PATH");
    arguments << u"sh"_s << u"movie.avi.sh"_s;
    ASSERT_EQ(runProgram(u"/usr/bin/env"_s, arguments, &out, &err, folder), 0) << err.toStdString();
    ASSERT_TRUE(QString::fromUtf8(out).contains(u"復元しました"_s));
    image_->cutPowerAndRestart();
    rebuilt[flushing ? 0 : 1] = damageTo(folder, {{u"movie.avi"_s, bytes_}});
    QFile::remove(folder + u"/movie.avi"_s);
  }
  EXPECT_FALSE(rebuilt[0].any()) << rebuilt[0];
  EXPECT_TRUE(rebuilt[1].any()) << "an unflushed restore came through whole: " << rebuilt[1];
  std::cout << "[ power    ] restore script after a power cut: " << rebuilt[0]
            << "; without its flushes: " << rebuilt[1] << "\n";
}

}  // namespace
