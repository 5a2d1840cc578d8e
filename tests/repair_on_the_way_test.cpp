// Repair on the way, through the real tesselon-cli: `join` and `join --out -` meet a chain whose
// pieces are deleted, cut or flipped (the first, a middle, the end piece; one piece up to as many
// as there are recovery slices, and one more), rebuild the lost ones from the recovery files
// beside them into scratch files of their own, and go on. The rebuilt bytes are the original's
// by SHA-256, the message names every repaired piece, the pieces' folder stays exactly as it was
// and no scratch file is left, in the output folder or in $TMPDIR. Beyond the recovery data, the
// join fails saying how many files are lost and how many slices there are, and writes nothing.
// Then the same rebuild through the units with every file operation failing in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <map>
#include <mutex>
#include <optional>

#include "app/form1.h"
#include "join/chain_joiner.h"
#include "join/recovering_run.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "tests/fault_sweep.h"
#include "tests/folder_snapshot.h"
#include "tests/repair_damage.h"
#include "tests/sanitizer.h"
#include "tests/support/forwarding_file_services.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// `join --out - FIRST` with $TMPDIR set to `tmp`: its status, the bytes it streamed, its errors.
struct Streamed {
  int status = -1;
  QByteArray out;
  QString err;
};
Streamed stream(const QString& first, const QString& tmp) {
  QProcess process;
  QProcessEnvironment env = japaneseEnvironment();
  env.insert(u"TMPDIR"_s, tmp);
  process.setProcessEnvironment(env);
  process.start(kCli, {u"join"_s, u"--out"_s, u"-"_s, first});
  EXPECT_TRUE(process.waitForFinished(120000));
  Streamed s;
  s.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  s.out = process.readAllStandardOutput();
  s.err = QString::fromUtf8(process.readAllStandardError());
  return s;
}

// Checks that `err` names every harmed piece of `d` as repaired.
void expectRepairedNamed(const QString& err, const QString& folder, const PieceDamage& d) {
  for (const auto& [how, name] : d.harms) {
    EXPECT_TRUE(err.contains(folder + u'/' + name + u": "_s + harmWords(how) +
                             u"。修復用のファイルから作り直して結合しました。"_s))
        << name.toStdString() << "\n"
        << err.toStdString();
  }
  EXPECT_TRUE(err.contains(QString::number(d.harms.size()) +
                           u" 個のファイルを修復用のファイルから作り直して結合しました。"_s))
      << err.toStdString();
}

void expectBeyondTold(const QString& err, const PieceDamage& d) {
  EXPECT_TRUE(err.contains(QString::number(d.harms.size()) + u" 個のファイル ("_s))
      << err.toStdString();
  EXPECT_TRUE(err.contains(u"修復用のスライスは "_s + QString::number(kRecoverySlices) +
                           u" 個しかないため、修復できません。"_s))
      << err.toStdString();
}

class RepairOnTheWay : public ::testing::TestWithParam<PieceDamage> {};

TEST_P(RepairOnTheWay, JoinAndStreamGoOnFromTheRebuiltPieces) {
  const PieceDamage& d = GetParam();
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  const QString first = folder + u"/file_0001.tsl"_s;
  const QByteArray expected = sha256Hex(repairSource());
  harmPieces(folder, d);
  const FolderSnapshot before = takeSnapshot(folder);
  const QString out = temp.file(u"out"_s), tmp = temp.file(u"tmp"_s);
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(tmp));

  const CliRan join = runCli({u"join"_s, u"--out"_s, out, first});
  const Streamed streamed = stream(first, tmp);
  if (d.repairable) {
    ASSERT_EQ(join.status, 0) << join.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(join.out).trimmed(), out + u"/data.bin"_s);
    EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), expected);
    expectRepairedNamed(join.err, folder, d);
    ASSERT_EQ(streamed.status, 0) << streamed.err.toStdString();
    EXPECT_EQ(sha256Hex(streamed.out), expected);
    expectRepairedNamed(streamed.err, folder, d);
    EXPECT_EQ(listFolder(out), QStringList{u"data.bin"_s}) << "no scratch file left";
  } else {
    EXPECT_EQ(join.status, 1);
    expectBeyondTold(join.err, d);
    EXPECT_EQ(streamed.status, 1);
    EXPECT_TRUE(streamed.out.isEmpty()) << "nothing streamed from a chain that cannot be whole";
    expectBeyondTold(streamed.err, d);
    EXPECT_EQ(listFolder(out), QStringList());
  }
  EXPECT_EQ(listFolder(tmp), QStringList()) << "no scratch file left in $TMPDIR";
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList())
      << "the pieces' folder is only read";
}

INSTANTIATE_TEST_SUITE_P(Damages, RepairOnTheWay, ::testing::ValuesIn(pieceDamages()),
                         [](const auto& info) { return std::string(info.param.name); });

// The pieces' folder made read only for the life of the object: a read-only bind mount as root
// (who writes through permissions), its permissions otherwise. `why` says when it cannot be.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder(const QString& folder, std::string* why) : folder_(folder) {
    if (::geteuid() != 0) {
      done_ = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
      if (!done_) *why = "cannot take the write permission away";
      return;
    }
    mounted_ = runProgram(u"mount"_s, {u"--bind"_s, folder, folder}) == 0;
    done_ = mounted_ && runProgram(u"mount"_s, {u"-o"_s, u"remount,bind,ro"_s, folder}) == 0;
    if (!done_) *why = "no read-only bind mount here (mount refused)";
  }
  ~ReadOnlyFolder() {
    if (mounted_) runProgram(u"umount"_s, {folder_});
    if (::geteuid() != 0) {
      QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  bool done() const { return done_; }

 private:
  QString folder_;
  bool mounted_ = false;
  bool done_ = false;
};

// A read-only pieces' folder: the join rebuilds its lost pieces in the output folder, and the
// stream in $TMPDIR.
// Two pieces swapped cost no recovery slice: each is read from where its bytes stand, so a swap
// beside as many lost pieces as there are slices still joins, by join and by the stream alike.
TEST(RepairOnTheWay, SwappedPiecesAreReadWhereTheyStandAndCostNoSlice) {
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  const QString a = folder + u"/file_0002.tsl"_s, b = folder + u"/file_0003.tsl"_s;
  const QByteArray bytesA = readFile(a), bytesB = readFile(b);
  QFile::remove(a);
  QFile::remove(b);
  temp.write(u"tesselon/file_0002.tsl"_s, bytesB);
  temp.write(u"tesselon/file_0003.tsl"_s, bytesA);
  QFile::remove(folder + u"/file_0004.tsl"_s);
  QFile::remove(folder + u"/file_0005.tsl"_s);  // kRecoverySlices lost besides the swap
  const FolderSnapshot before = takeSnapshot(folder);
  TempFolder out, tmp;
  QByteArray err;
  const int status = runProgram(
      kCli, {u"join"_s, u"--out"_s, out.path(), folder + u"/file_0001.tsl"_s}, nullptr, &err);
  ASSERT_EQ(status, 0) << err.toStdString();
  EXPECT_EQ(sha256Hex(readFile(out.file(u"data.bin"_s))), sha256Hex(repairSource()));
  EXPECT_TRUE(QString::fromUtf8(err).contains(a + u": 中身が file_0003.tsl にありました"_s))
      << err.toStdString();
  const Streamed streamed = stream(folder + u"/file_0001.tsl"_s, tmp.path());
  ASSERT_EQ(streamed.status, 0) << streamed.err.toStdString();
  EXPECT_EQ(sha256Hex(streamed.out), sha256Hex(repairSource()));
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList());
  EXPECT_EQ(listFolder(out.path()), QStringList{u"data.bin"_s});
  EXPECT_EQ(listFolder(tmp.path()), QStringList());
}

TEST(RepairOnTheWay, APiecesFolderThatCannotBeWrittenIsNoHindrance) {
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  harmPieces(folder, pieceDamages()[10]);
  const FolderSnapshot before = takeSnapshot(folder);
  std::string why;
  ReadOnlyFolder readOnly(folder, &why);
  if (!readOnly.done()) GTEST_SKIP() << why;
  ASSERT_FALSE(QFile(folder + u"/probe"_s).open(QIODevice::WriteOnly)) << "still writable";
  const QString out = temp.file(u"out"_s), tmp = temp.file(u"tmp"_s);
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(tmp));
  const CliRan join = runCli({u"join"_s, u"--out"_s, out, folder + u"/file_0001.tsl"_s});
  EXPECT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), sha256Hex(repairSource()));
  EXPECT_EQ(listFolder(out), QStringList{u"data.bin"_s});
  const Streamed streamed = stream(folder + u"/file_0001.tsl"_s, tmp);
  EXPECT_EQ(streamed.status, 0) << streamed.err.toStdString();
  EXPECT_EQ(sha256Hex(streamed.out), sha256Hex(repairSource()));
  EXPECT_EQ(listFolder(tmp), QStringList());
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList());
}

// A sound chain with its checksum file opens no recovery file at all; the same chain without
// its checksum file is proven by them (and opens them). And through the real program: recovery
// files that are garbage do not touch a sound join.
TEST(RepairOnTheWay, ASoundChainNeverReadsTheRecoveryFiles) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  for (const bool withChecksums : {true, false}) {
    SCOPED_TRACE(withChecksums ? "with its checksum file" : "without its checksum file");
    TempFolder temp;
    const QString folder = splitWithRecoverySlices(temp);
    if (!withChecksums) {
      ASSERT_TRUE(QFile::remove(folder + u"/data.bin.sha256"_s));
    }
    const QString out = temp.file(u"out"_s);
    QDir().mkpath(out);
    FaultFileServices files;
    chain::RecoveryNote note;
    std::optional<chain::ChainJoiner> joiner;
    const QString first = folder + u"/file_0001.tsl"_s;
    const chain::ChainEnd end = chain::runRecovering(
        files, first.toStdString(), out.toStdString(),
        [&](FileServices& through, const chain::WhenUnproven& unproven) {
          chain::JoinOptions options;
          options.outputFolder = out.toStdString();
          options.unproven = unproven;
          joiner.emplace(through);
          return joiner->join(first.toStdString(), options);
        },
        note);
    EXPECT_EQ(end, chain::ChainEnd::kComplete);
    EXPECT_TRUE(note.repaired.empty());
    int recoveryOpens = 0;
    for (const FaultFileServices::Operation& op : files.operations()) {
      if (op.kind == FileOp::kOpen && op.path.endsWith(u".par2"_s)) ++recoveryOpens;
    }
    if (withChecksums) {
      EXPECT_EQ(recoveryOpens, 0);
    } else {
      EXPECT_GT(recoveryOpens, 0);
    }
    EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), sha256Hex(repairSource()));
  }

  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  for (const QString& name : QDir(folder).entryList({u"*.par2"_s}, QDir::Files)) {
    QFile f(folder + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("PAR2\0PKT broken on purpose", 26);
  }
  const QString out = temp.file(u"out"_s);
  QDir().mkpath(out);
  const CliRan join = runCli({u"join"_s, u"--out"_s, out, folder + u"/file_0001.tsl"_s});
  EXPECT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(join.err, QString());
  EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), sha256Hex(repairSource()));
}

// A chain whose checksum file is lost is proven by the PAR2 hashes instead: a flipped piece,
// which nothing else would find, is rebuilt like a lost one (and the checksum file with it, so
// that the rebuilt chain is checked against it too); sound pieces join without a word; beyond the
// recovery data the join fails naming the damaged piece, and writes nothing.
TEST(RepairOnTheWay, WithoutItsChecksumFileTheRecoveryFilesProveThePieces) {
  struct Case {
    const char* name;
    QStringList flipped;
    int status;
    QStringList told;  // what standard error holds, every line of it
  };
  const Case cases[] = {
      {"sound pieces", {}, 0, {}},
      {"one flipped",
       {u"file_0002.tsl"_s},
       0,
       {u"data.bin.sha256: ありません。修復用のファイルから作り直して結合しました。"_s,
        u"file_0002.tsl: 壊れています。修復用のファイルから作り直して結合しました。"_s,
        u"2 個のファイルを修復用のファイルから作り直して結合しました。"_s}},
      {"two flipped: beyond",
       {u"file_0002.tsl"_s, u"file_0004.tsl"_s},
       1,
       {u"file_0002.tsl: 分割ファイルが壊れています。修復用のファイル (*.par2) に書かれた内容と合いません。"_s,
        u"3 個のファイル ("_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const QString folder = splitWithRecoverySlices(temp);
    ASSERT_TRUE(QFile::remove(folder + u"/data.bin.sha256"_s));
    PieceDamage d{c.name, {}};
    for (const QString& name : c.flipped) d.harms.push_back({PieceHarm::kFlip, name});
    harmPieces(folder, d);
    const FolderSnapshot before = takeSnapshot(folder);
    const QString out = temp.file(u"out"_s), tmp = temp.file(u"tmp"_s);
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(tmp));
    const CliRan join = runCli({u"join"_s, u"--out"_s, out, folder + u"/file_0001.tsl"_s});
    const Streamed streamed = stream(folder + u"/file_0001.tsl"_s, tmp);
    EXPECT_EQ(join.status, c.status) << join.err.toStdString();
    EXPECT_EQ(streamed.status, c.status) << streamed.err.toStdString();
    for (const QString& err : {join.err, streamed.err}) {
      EXPECT_EQ(err.isEmpty(), c.told.isEmpty()) << err.toStdString();
      for (const QString& words : c.told) EXPECT_TRUE(err.contains(words)) << err.toStdString();
    }
    if (c.status == 0) {
      EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), sha256Hex(repairSource()));
      EXPECT_EQ(sha256Hex(streamed.out), sha256Hex(repairSource()));
      EXPECT_EQ(listFolder(out), QStringList{u"data.bin"_s});
    } else {
      EXPECT_EQ(listFolder(out), QStringList());
      EXPECT_TRUE(streamed.out.isEmpty());
    }
    EXPECT_EQ(listFolder(tmp), QStringList());
    EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList());
  }
}

// A rebuild in the join's own pass takes every file of the set that it does not read for
// sound: a checksum file damaged beside the lost piece makes the rebuilt piece fail its MD5, so
// nothing is named from it; the full check then finds both, and the join goes on from both
// rebuilt aside. The damaged file is never written over, and nothing stays behind.
TEST(RepairOnTheWay, ADamagedFileBesideTheLostPieceFailsThePassAndTheCheckTakesOver) {
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  ASSERT_TRUE(QFile::remove(folder + u"/file_0003.tsl"_s));
  {
    // The source's line, which the join itself does not read: only the recovery data sees it.
    QFile sums(folder + u"/data.bin.sha256"_s);
    ASSERT_TRUE(sums.open(QIODevice::ReadWrite));
    QByteArray text = sums.readAll();
    const qsizetype at = text.lastIndexOf("  data.bin") - 1;
    ASSERT_GT(at, 0);
    text[at] = text[at] == '0' ? '1' : '0';
    sums.seek(0);
    sums.write(text);
  }
  const FolderSnapshot before = takeSnapshot(folder);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  const CliRan join = runCli({u"join"_s, u"--out"_s, out, folder + u"/file_0001.tsl"_s});
  ASSERT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(sha256Hex(readFile(out + u"/data.bin"_s)), sha256Hex(repairSource()));
  EXPECT_TRUE(join.err.contains(folder + u"/data.bin.sha256: 壊れています。"_s))
      << join.err.toStdString();
  EXPECT_TRUE(join.err.contains(folder + u"/file_0003.tsl: ありません。"_s))
      << join.err.toStdString();
  EXPECT_EQ(listFolder(out), QStringList{u"data.bin"_s});
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList())
      << "the damaged file stays as it is";
}

// The bytes read from each file through the file services (copies aside), by path.
class CountingFiles final : public ForwardingFileServices {
 public:
  CountingFiles() : ForwardingFileServices(makeSystemFileServices()) {}
  using FileServices::open;
  void open(FileNumber number, const std::string& path, OpenMode mode) override {
    ForwardingFileServices::open(number, path, mode);
    const std::lock_guard<std::mutex> hold(lock_);
    paths_[number] = QString::fromStdString(path);
  }
  void read(FileNumber number, char* data, std::int64_t size) override {
    ForwardingFileServices::read(number, data, size);
    count(number, size);
  }
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override {
    ForwardingFileServices::readAt(number, offset, data, size);
    count(number, size);
  }
  std::map<QString, qint64> bytesRead() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return read_;
  }

 private:
  void count(FileNumber number, qint64 size) {
    const std::lock_guard<std::mutex> hold(lock_);
    read_[paths_[number]] += size;
  }
  mutable std::mutex lock_;
  std::map<FileNumber, QString> paths_;
  std::map<QString, qint64> read_;
};

// The join that repairs a lost piece reads every sound piece once, as it copies and checks it:
// beyond that, only the heads the walks and the lost piece's head need, whatever the piece size.
TEST(RepairOnTheWay, AJoinThatRepairsReadsEachSoundPieceOnce) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  constexpr qint64 kPiece = 1'000'000;
  constexpr qint64 kHeads = 256 * 1024;  // two walks' headers and the lost piece's head at most
  TempFolder temp;
  const QByteArray bytes = patternBytes(6 * kPiece - 1234, 44);
  const QString source = temp.write(u"src/movie.avi"_s, bytes);
  const QString pieces = temp.file(u"pieces"_s), folder = pieces + u"/tesselon"_s;
  ASSERT_TRUE(QDir().mkpath(pieces));
  ASSERT_EQ(runProgram(kCli, {u"split"_s, u"--size"_s, u"1M"_s, u"--recovery"_s, u"1"_s, u"--out"_s,
                              pieces, source}),
            0);
  ASSERT_TRUE(QFile::remove(folder + u"/file_0003.tsl"_s));
  const QString first = folder + u"/file_0001.tsl"_s, out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  CountingFiles files;
  chain::RecoveryNote note;
  std::optional<chain::ChainJoiner> joiner;
  chain::JoinOptions options;
  options.outputFolder = out.toStdString();
  options.flush = false;
  const chain::ChainEnd end = chain::runRecovering(
      files, first.toStdString(), out.toStdString(),
      [&](FileServices& through, const chain::RunAids& aids) {
        joiner.emplace(through);
        return joiner->join(first.toStdString(), options.with(aids));
      },
      note);
  ASSERT_EQ(end, chain::ChainEnd::kComplete);
  EXPECT_EQ(note.repairedNames(), "file_0003.tsl");
  EXPECT_EQ(readFile(out + u"/movie.avi"_s), bytes);
  const std::map<QString, qint64> read = files.bytesRead();
  for (const QString& name : listFolder(folder)) {
    if (!name.endsWith(u".tsl"_s)) continue;
    const QString path = folder + u'/' + name;
    const qint64 length = QFileInfo(path).size();
    const auto got = read.find(path);
    ASSERT_NE(got, read.end()) << name.toStdString();
    EXPECT_GE(got->second, length) << name.toStdString() << ": checked whole";
    EXPECT_LE(got->second, length + kHeads) << name.toStdString() << ": read once";
  }
}

// Two repairing joins at once into one output folder: each rebuilds the lost pieces into
// scratch files of its own, and both end whole: under the two names, or under one when the later
// join finds the earlier one's same bytes there already; nothing hidden is left.
TEST(RepairOnTheWay, TwoRepairingJoinsAtOnceEachGetAWholeFile) {
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  harmPieces(folder, pieceDamages()[9]);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  QProcess a, b;
  const QStringList arguments{u"join"_s, u"-q"_s, u"--out"_s, out, folder + u"/file_0001.tsl"_s};
  a.setProcessEnvironment(japaneseEnvironment());
  b.setProcessEnvironment(japaneseEnvironment());
  a.start(kCli, arguments);
  b.start(kCli, arguments);
  ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const QStringList made = listFolder(out);
  EXPECT_TRUE(made == QStringList{u"data.bin"_s} ||
              made == (QStringList{u"data.bin"_s, u"data.binTSL.bak"_s}))
      << made.join(u' ').toStdString();
  for (const QString& name : made) {
    EXPECT_EQ(sha256Hex(readFile(out + u'/' + name)), sha256Hex(repairSource()))
        << name.toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// A failing disk during a repairing join: every file operation of a join that rebuilds two lost
// pieces (the first deleted, the end one flipped) fails in turn. The failure reaches the user,
// nothing is left under a final name, no scratch file stays, the pieces stay as they were.

// The set with the damage pieceDamages()[index], made once and copied into each scene.
const std::map<QString, QByteArray>& damagedSet(size_t index) {
  static std::map<size_t, std::map<QString, QByteArray>> sets;
  if (!sets.contains(index)) {
    TempFolder temp;
    const QString folder = splitWithRecoverySlices(temp);
    harmPieces(folder, pieceDamages()[index]);
    for (const QString& name : listFolder(folder)) {
      sets[index][name] = readFile(folder + u'/' + name);
    }
  }
  return sets[index];
}

constexpr size_t kFirstAndEnd = 9;  // the first piece deleted, the end one flipped
constexpr size_t kTwoMiddle = 10;   // the second cut, the fourth deleted
constexpr size_t kOneMiddle = 3;    // the third deleted

Scene makeDamagedScene(size_t index) {
  Scene s;
  for (const auto& [name, bytes] : damagedSet(index)) {
    s.folder->write(u"tesselon/"_s + name, bytes);
  }
  s.sourceBytes = repairSource();
  s.firstPiece = s.outputFolder() + u"/file_0001.tsl"_s;
  QDir().mkpath(s.folder->file(u"out"_s));
  return s;
}

// `staged`: the join as the command line and the window make it, rebuilding a lost piece in its
// own pass where it can (chain::StagedRun); otherwise the plain run, which rebuilds aside.
// `repaired`: the names the note gives on success.
Runner repairingJoin(bool staged, std::string repaired = "file_0001.tsl、file_0005.tsl") {
  return [staged, repaired](const Scene& s, Fault fault) {
    auto files = faultyFiles(fault);
    RunOutcome o;
    chain::RecoveryNote note;
    const QString out = s.folder->file(u"out"_s);
    try {
      std::optional<chain::ChainJoiner> joiner;
      chain::JoinOptions options;
      options.outputFolder = out.toStdString();
      const chain::ChainEnd end =
          staged ? chain::runRecovering(
                       *files, s.firstPiece.toStdString(), out.toStdString(),
                       [&](FileServices& through, const chain::RunAids& aids) {
                         joiner.emplace(through);
                         return joiner->join(s.firstPiece.toStdString(), options.with(aids));
                       },
                       note)
                 : chain::runRecovering(
                       *files, s.firstPiece.toStdString(), out.toStdString(),
                       [&](FileServices& through, const chain::WhenUnproven& unproven) {
                         options.unproven = unproven;
                         joiner.emplace(through);
                         return joiner->join(s.firstPiece.toStdString(), options);
                       },
                       note);
      if (end != chain::ChainEnd::kComplete) {
        o.failed = true;
        o.told = u"the chain ended early at "_s + QString::fromStdString(joiner->state().piecePath);
      } else {
        EXPECT_EQ(note.repairedNames(), repaired);
      }
    } catch (const RuntimeFailure& failure) {
      o.failed = true;
      o.told = words::messageOf(failure);
    }
    if (note.repairFailure) o.told += u"\n"_s + words::messageOf(*note.repairFailure);
    return withCounts(o, *files);
  };
}

// Hidden files a run may leave only where a removal itself failed: its own run files, which
// the next run clears.
QStringList unclearable(const FolderSnapshot& before, const FolderSnapshot& after) {
  QStringList bad = changedEntries(before, after);
  for (const auto& [path, entry] : after) {
    if (!before.contains(path) && !runfiles::parseRunFile(paths::nameOf(path))) {
      bad.push_back(path + u": new"_s);
    }
  }
  return bad;
}

// The check of a step that succeeded: the file rebuilt whole at `output` (below the scene's
// folder), and nothing else new but run files the next run clears.
SuccessCheck rebuiltWholeAt(const QString& output) {
  return [output](const Scene& s, const FolderSnapshot& before) {
    EXPECT_EQ(sha256Hex(readFile(s.folder->file(output))), sha256Hex(s.sourceBytes));
    FolderSnapshot after = takeSnapshot(s.folder->path());
    after.erase(output);
    EXPECT_EQ(unclearable(before, after), QStringList());
  };
}

// The check of a step that failed: the folder as it was, run files aside.
QStringList unchangedButForRunFiles(const FolderSnapshot& before, const FolderSnapshot& after) {
  return snapshotDifferences(before, after, false);
}

TEST(RepairOnTheWayFaults, EveryFailingStepOfARepairingJoinKeepsThePromises) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  runSweep({"repairing join (units)", [] { return makeDamagedScene(kFirstAndEnd); },
            repairingJoin(false), rebuiltWholeAt(u"out/data.bin"_s), unchangedButForRunFiles});
}

// The same for the join that rebuilds a lost piece in its own pass: a read that fails midway
// through the pass, a write of the rebuilt range, the stand-in of the lost piece's head, the
// fall back to the full check when the pass meets the damaged end piece.
TEST(RepairOnTheWayFaults, EveryFailingStepOfARepairInTheJoinsPassKeepsThePromises) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  runSweep({"repairing join in its pass (units)", [] { return makeDamagedScene(kOneMiddle); },
            repairingJoin(true, "file_0003.tsl"), rebuiltWholeAt(u"out/data.bin"_s),
            unchangedButForRunFiles});
  runSweep({"repairing join in its pass, then aside (units)",
            [] { return makeDamagedScene(kFirstAndEnd); }, repairingJoin(true),
            rebuiltWholeAt(u"out/data.bin"_s), unchangedButForRunFiles});
}

// The same through the window started with the first piece: the scratch files stand in the
// pieces' folder, beside the rebuilt file.
TEST(RepairOnTheWayFaults, EveryFailingStepOfTheWindowsRepairingJoinKeepsThePromises) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  runSweep({"repairing join (start-up)", [] { return makeDamagedScene(kTwoMiddle); },
            [](const Scene& s, Fault fault) {
              auto window = std::make_unique<RecordingWindowServices>();
              RecordingWindowServices& shown = *window;
              Form1 form(std::move(window), faultyFiles(fault));
              form.Form_Load(s.firstPiece);
              RunOutcome run = windowOutcome(shown, form);
              // A join that finished ends the program with 0; one that failed ends it with 1
              // (a chain that stays broken) or opens the window (what the system refused).
              if (run.failed) {
                if (shown.ended) {
                  EXPECT_EQ(shown.exitCode, 1);
                }
              } else {
                EXPECT_TRUE(shown.ended);
                EXPECT_EQ(shown.exitCode, 0);
                EXPECT_EQ(shown.messages.size(), 1u);
                EXPECT_TRUE(!shown.messages.empty() &&
                            shown.messages[0].text.endsWith(u"file_0002.tsl、file_0004.tsl"_s));
              }
              return withCounts(run, form.fileServices());
            },
            rebuiltWholeAt(u"tesselon/data.bin"_s), unchangedButForRunFiles, true, true});
}

}  // namespace
