// Tests of tesselon-cli repair and of verify's statuses with recovery files, run as the real
// programs: a real split, recovery files made by the real `par2 create` over its files, damage
// done to them, then our repair, checked byte for byte and by `par2 verify`.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <map>
#include <tuple>

#include "platform/run_files.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);
const QString kPar2 = u"/usr/bin/par2"_s;

#define REQUIRE_PAR2() \
  if (!QFile::exists(kPar2)) GTEST_SKIP() << "par2 (par2cmdline) is not installed"

struct CliRun {
  int status;
  QString out;
  QString err;
};

CliRun cli(const QStringList& arguments) {
  QByteArray out, err;
  const int status = runProgram(kCli, arguments, &out, &err);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

int par2(const QString& folder, const QStringList& arguments, QByteArray* out = nullptr) {
  return runProgram(kPar2, arguments, out, nullptr, folder);
}

// The files of a folder that are not hidden, with their bytes.
std::map<QString, QByteArray> contentsOf(const QString& folder) {
  std::map<QString, QByteArray> contents;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    contents[name] = readFile(folder + u'/' + name);
  }
  return contents;
}

// Who made a set's recovery files: `par2 create` over the split's files, or the split itself.
enum class Maker { kPar2, kSplit };

// A split of `size` bytes into 10 KB pieces, and `recovery` slices over every file it wrote (one
// slice per piece: the largest file rounded up to 4), made by `maker`. Returns the pieces'
// folder.
QString splitWithRecovery(const TempFolder& temp, qint64 size, int recovery,
                          bool selfRestoring = false, Maker maker = Maker::kPar2) {
  const QString source = temp.write(u"data.bin"_s, patternBytes(size, 7));
  QStringList arguments{u"split"_s, u"-q"_s, u"--size"_s, u"10K"_s};
  if (selfRestoring) arguments << u"--self-restoring"_s;
  if (maker == Maker::kSplit) arguments << u"--recovery"_s << QString::number(recovery);
  EXPECT_EQ(cli(arguments << source).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  if (maker == Maker::kSplit) return folder;
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  qint64 largest = 0;
  for (const QString& name : names)
    largest = std::max(largest, QFileInfo(folder + u'/' + name).size());
  const QString slice = QString::number((largest + 3) / 4 * 4);
  EXPECT_EQ(
      par2(folder, QStringList{u"create"_s, u"-q"_s, u"-q"_s, u"-s"_s + slice,
                               u"-c"_s + QString::number(recovery), u"-n1"_s, u"data.par2"_s} +
                       names),
      0);
  return folder;
}

// The recovery index of the set in `folder` (the one "*.par2" file that is no volume).
QString indexOf(const QString& folder) {
  const QStringList index = QDir(folder)
                                .entryList({u"*.par2"_s}, QDir::Files)
                                .filter(QRegularExpression(u"^(?!.*\\.vol)"_s));
  EXPECT_EQ(index.size(), 1) << index.join(u' ').toStdString();
  return index.value(0);
}

void deleteFile(const QString& path) { ASSERT_TRUE(QFile::remove(path)) << path.toStdString(); }

void cutFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.resize(file.size() / 2));
}

void flipByte(const QString& path) {
  QByteArray bytes = readFile(path);
  ASSERT_FALSE(bytes.isEmpty());
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x20);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

void swapFiles(const QString& a, const QString& b) {
  ASSERT_TRUE(QFile::rename(a, a + u".swap"_s));
  ASSERT_TRUE(QFile::rename(b, a));
  ASSERT_TRUE(QFile::rename(a + u".swap"_s, b));
}

enum class Harm { kDelete, kCut, kFlip };

struct Damage {
  const char* name;
  std::vector<std::pair<Harm, QString>> harms;
  std::vector<std::pair<QString, QString>> swaps;
  bool selfRestoring = false;
  bool repairable = true;
};

// Three recovery slices over five pieces (the last one short) and the checksum file.
const Damage kDamages[] = {
    {"first_deleted", {{Harm::kDelete, u"file_0001.tsl"_s}}, {}},
    {"first_flipped", {{Harm::kFlip, u"file_0001.tsl"_s}}, {}},
    {"middle_cut", {{Harm::kCut, u"file_0003.tsl"_s}}, {}},
    {"middle_flipped", {{Harm::kFlip, u"file_0003.tsl"_s}}, {}},
    {"end_deleted", {{Harm::kDelete, u"file_0005.tsl"_s}}, {}},
    {"end_cut", {{Harm::kCut, u"file_0005.tsl"_s}}, {}},
    {"checksum_file_deleted", {{Harm::kDelete, u"data.bin.sha256"_s}}, {}},
    {"checksum_file_flipped", {{Harm::kFlip, u"data.bin.sha256"_s}}, {}},
    {"two_swapped", {}, {{u"file_0002.tsl"_s, u"file_0004.tsl"_s}}},
    {"two_lost", {{Harm::kDelete, u"file_0002.tsl"_s}, {Harm::kFlip, u"file_0005.tsl"_s}}, {}},
    {"three_lost",
     {{Harm::kDelete, u"file_0001.tsl"_s},
      {Harm::kCut, u"file_0003.tsl"_s},
      {Harm::kFlip, u"data.bin.sha256"_s}},
     {}},
    {"four_lost",
     {{Harm::kDelete, u"file_0001.tsl"_s},
      {Harm::kDelete, u"file_0002.tsl"_s},
      {Harm::kCut, u"file_0003.tsl"_s},
      {Harm::kFlip, u"file_0004.tsl"_s}},
     {},
     false,
     false},
    {"script_flipped", {{Harm::kFlip, u"data.bin.sh"_s}}, {}, true},
    {"script_and_piece_deleted",
     {{Harm::kDelete, u"data.bin.bat"_s}, {Harm::kDelete, u"file_0002.tsl"_s}},
     {},
     true},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

void harm(const QString& folder, const Damage& d) {
  for (const auto& [how, name] : d.harms) {
    const QString path = folder + u'/' + name;
    switch (how) {
      case Harm::kDelete:
        deleteFile(path);
        break;
      case Harm::kCut:
        cutFile(path);
        break;
      case Harm::kFlip:
        flipByte(path);
        break;
    }
  }
  for (const auto& [a, b] : d.swaps) swapFiles(folder + u'/' + a, folder + u'/' + b);
}

class RepairDamage : public ::testing::TestWithParam<std::tuple<Damage, Maker>> {};

TEST_P(RepairDamage, VerifyTellsAndRepairRebuildsAsTheSplitWrote) {
  REQUIRE_PAR2();
  const auto& [d, maker] = GetParam();
  TempFolder temp;
  const QString folder = splitWithRecovery(temp, 45000, 3, d.selfRestoring, maker);
  const QString first = folder + u"/file_0001.tsl"_s;
  const std::map<QString, QByteArray> original = contentsOf(folder);
  std::map<QString, QFile::Permissions> permissions;
  for (const auto& [name, bytes] : original) {
    permissions[name] = QFileInfo(folder + u'/' + name).permissions();
  }
  const int soundStatus = cli({u"verify"_s, u"-q"_s, first}).status;
  if (!d.selfRestoring) {
    EXPECT_EQ(soundStatus, 0);
  }

  harm(folder, d);
  const std::map<QString, QByteArray> damaged = contentsOf(folder);
  const CliRun verify = cli({u"verify"_s, u"-q"_s, first});
  EXPECT_EQ(verify.status, d.repairable ? 3 : 1) << verify.err.toStdString();
  for (const auto& [how, name] : d.harms)
    EXPECT_TRUE(verify.err.contains(name)) << name.toStdString();

  const CliRun repair = cli({u"repair"_s, first});
  if (!d.repairable) {
    EXPECT_EQ(repair.status, 1);
    EXPECT_TRUE(repair.err.contains(u"4 個のファイル"_s)) << repair.err.toStdString();
    EXPECT_TRUE(repair.err.contains(u"修復用のスライスは 3 個"_s)) << repair.err.toStdString();
    EXPECT_EQ(listFolder(folder), QStringList(QDir(folder).entryList(QDir::Files, QDir::Name)));
    EXPECT_EQ(contentsOf(folder), damaged);
    return;
  }
  ASSERT_EQ(repair.status, 0) << repair.err.toStdString();
  // Every file as the split wrote it, and each damaged one kept beside it as NAME.1.
  const std::map<QString, QByteArray> now = contentsOf(folder);
  for (const auto& [name, bytes] : original) {
    ASSERT_TRUE(now.count(name)) << name.toStdString();
    EXPECT_EQ(now.at(name), bytes) << name.toStdString();
    EXPECT_EQ(QFileInfo(folder + u'/' + name).permissions(), permissions.at(name))
        << name.toStdString();
    const bool wasDamaged = damaged.count(name) && damaged.at(name) != bytes;
    const bool wasLost = !damaged.count(name) || wasDamaged;
    if (wasLost) {
      EXPECT_TRUE(repair.out.contains(name)) << repair.out.toStdString();
    }
    if (wasDamaged) {
      ASSERT_TRUE(now.count(name + u".1"_s)) << name.toStdString();
      EXPECT_EQ(now.at(name + u".1"_s), damaged.at(name));
    }
  }
  for (const QString& name : listFolder(folder)) {
    EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
  }
  QByteArray par2Out;
  EXPECT_EQ(par2(folder, {u"verify"_s, indexOf(folder)}, &par2Out), 0) << par2Out.toStdString();
  EXPECT_EQ(cli({u"verify"_s, u"-q"_s, first}).status, soundStatus);
  // Once sound, a repair has nothing to do and changes nothing.
  const std::map<QString, QByteArray> repaired = contentsOf(folder);
  EXPECT_EQ(cli({u"repair"_s, u"-q"_s, first}).status, 0);
  EXPECT_EQ(contentsOf(folder), repaired);
}

// Both ways round: the sets that par2 made, and the sets that the split made itself.
INSTANTIATE_TEST_SUITE_P(Damages, RepairDamage,
                         ::testing::Combine(::testing::ValuesIn(kDamages),
                                            ::testing::Values(Maker::kPar2, Maker::kSplit)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Maker::kPar2 ? "_par2" : "_split");
                         });

// Recovery files of another set, and a "*.par2" file that is not PAR2 at all, do not speak for
// the chain: verify is as without recovery files, and repair finds nothing to use.
TEST(RepairCommand, OtherSetsAndNonPar2FilesAreIgnored) {
  REQUIRE_PAR2();
  TempFolder temp;
  const QString source = temp.write(u"data.bin"_s, patternBytes(45000, 3));
  ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--size"_s, u"10K"_s, source}).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  temp.write(u"tesselon/notes.txt"_s, patternBytes(5000, 4));
  temp.write(u"tesselon/fake.par2"_s, QByteArray("PAR2\0PKT not really a packet", 28));
  ASSERT_EQ(
      par2(folder, {u"create"_s, u"-q"_s, u"-q"_s, u"-c1"_s, u"notes.par2"_s, u"notes.txt"_s}), 0);
  const QString first = folder + u"/file_0001.tsl"_s;
  EXPECT_EQ(cli({u"verify"_s, u"-q"_s, first}).status, 0);
  deleteFile(folder + u"/file_0002.tsl"_s);
  EXPECT_EQ(cli({u"verify"_s, u"-q"_s, first}).status, 1);
  const std::map<QString, QByteArray> before = contentsOf(folder);
  const CliRun repair = cli({u"repair"_s, first});
  EXPECT_EQ(repair.status, 1);
  EXPECT_TRUE(repair.err.contains(u"*.par2"_s)) << repair.err.toStdString();
  EXPECT_EQ(contentsOf(folder), before);
}

// A repair killed at any moment leaves no file under a name that was not there, and no file that
// differs from what stood under its name, except the damaged one kept as NAME.N and the rebuilt
// ones as the split wrote them. A repair run afterwards finishes the work.
TEST(RepairCommand, KilledRepairLeavesNoWrongFileUnderAFinalName) {
  REQUIRE_PAR2();
  TempFolder temp;
  const QString source = temp.write(u"data.bin"_s, patternBytes(12'000'000, 5));
  ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--size"_s, u"1M"_s, source}).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(par2(folder, QStringList{u"create"_s, u"-q"_s, u"-q"_s, u"-s1000020"_s, u"-c3"_s,
                                     u"-n1"_s, u"data.par2"_s} +
                             names),
            0);
  const std::map<QString, QByteArray> original = contentsOf(folder);
  const QString first = folder + u"/file_0001.tsl"_s;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Back to the damaged state: two pieces lost, one of them still there but flipped.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
      if (!original.count(name)) QFile::remove(folder + u'/' + name);
    }
    for (const auto& [name, bytes] : original) {
      if (readFile(folder + u'/' + name) != bytes) {
        QFile::remove(folder + u'/' + name);
        temp.write(u"tesselon/"_s + name, bytes);
      }
    }
    deleteFile(folder + u"/file_0004.tsl"_s);
    flipByte(folder + u"/file_0009.tsl"_s);
    const std::map<QString, QByteArray> damaged = contentsOf(folder);

    QProcess process;
    process.start(kCli, {u"repair"_s, u"-q"_s, first});
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(static_cast<unsigned long>(attempt * 12));
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished();

    for (const auto& [name, bytes] : contentsOf(folder)) {
      if (damaged.count(name) && damaged.at(name) == bytes) continue;
      if (original.count(name) && original.at(name) == bytes) continue;
      EXPECT_TRUE(name == u"file_0009.tsl.1"_s && bytes == damaged.at(u"file_0009.tsl"_s))
          << "attempt " << attempt << ": " << name.toStdString();
    }
    for (const QString& name : listFolder(folder)) {
      if (!name.startsWith(u'.')) continue;
      EXPECT_TRUE(runfiles::parseRunFile(name).has_value()) << name.toStdString();
    }
    ASSERT_EQ(cli({u"repair"_s, u"-q"_s, first}).status, 0) << "attempt " << attempt;
    for (const auto& [name, bytes] : original) {
      EXPECT_EQ(readFile(folder + u'/' + name), bytes) << name.toStdString();
    }
    for (const QString& name : listFolder(folder)) {
      EXPECT_FALSE(name.startsWith(u'.')) << "attempt " << attempt << ": " << name.toStdString();
    }
  }
}

// Two repairs at once in one folder: both succeed or one finds nothing left to do, and the folder
// ends as the split wrote it, the damaged file kept, nothing hidden left.
TEST(RepairCommand, TwoRepairsAtOnceLeaveTheSetWhole) {
  REQUIRE_PAR2();
  TempFolder temp;
  const QString folder = splitWithRecovery(temp, 45000, 2);
  const std::map<QString, QByteArray> original = contentsOf(folder);
  const QString first = folder + u"/file_0001.tsl"_s;
  deleteFile(folder + u"/file_0002.tsl"_s);
  flipByte(folder + u"/file_0004.tsl"_s);
  const QByteArray damaged = readFile(folder + u"/file_0004.tsl"_s);
  QProcess a, b;
  a.start(kCli, {u"repair"_s, u"-q"_s, first});
  b.start(kCli, {u"repair"_s, u"-q"_s, first});
  ASSERT_TRUE(a.waitForFinished() && b.waitForFinished());
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const std::map<QString, QByteArray> now = contentsOf(folder);
  for (const auto& [name, bytes] : original) EXPECT_EQ(now.at(name), bytes) << name.toStdString();
  EXPECT_EQ(now.at(u"file_0004.tsl.1"_s), damaged);
  for (const auto& [name, bytes] : now) {
    if (original.count(name)) continue;
    EXPECT_TRUE(name.startsWith(u"file_0004.tsl."_s)) << name.toStdString();
  }
  for (const QString& name : listFolder(folder)) EXPECT_FALSE(name.startsWith(u'.'));
  EXPECT_EQ(par2(folder, {u"verify"_s, u"-q"_s, u"data.par2"_s}), 0);
}

// A join that meets a lost piece goes on from the piece the recovery files rebuild, names it,
// and leaves the pieces' folder as it was; beyond the recovery data, it fails, saying how much
// is lost, and writes nothing.
TEST(RepairCommand, AJoinRepairsOnTheWayOrSaysHowMuchIsLost) {
  REQUIRE_PAR2();
  TempFolder temp;
  const QString folder = splitWithRecovery(temp, 45000, 1);
  const QString first = folder + u"/file_0001.tsl"_s;
  deleteFile(folder + u"/file_0003.tsl"_s);
  const QStringList before = listFolder(folder);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  const CliRun join = cli({u"join"_s, u"-o"_s, out, first});
  EXPECT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(readFile(out + u"/data.bin"_s), patternBytes(45000, 7));
  EXPECT_TRUE(join.err.contains(u"file_0003.tsl: ありません。修復用のファイルから作り直して"_s))
      << join.err.toStdString();
  EXPECT_EQ(listFolder(out), QStringList{u"data.bin"_s});
  QByteArray streamed, err;
  EXPECT_EQ(runProgram(kCli, {u"join"_s, u"-o"_s, u"-"_s, first}, &streamed, &err), 0);
  EXPECT_TRUE(streamed == patternBytes(45000, 7));
  EXPECT_TRUE(QString::fromUtf8(err).contains(u"file_0003.tsl"_s)) << err.toStdString();
  EXPECT_EQ(listFolder(folder), before);
  // Beyond the recovery data, it says how much is lost.
  deleteFile(folder + u"/file_0004.tsl"_s);
  const CliRun lost = cli({u"join"_s, first});
  EXPECT_EQ(lost.status, 1);
  EXPECT_TRUE(lost.err.contains(u"2 個のファイル"_s)) << lost.err.toStdString();
  EXPECT_TRUE(lost.err.contains(u"修復用のスライスは 1 個"_s)) << lost.err.toStdString();
  streamed.clear();
  err.clear();
  EXPECT_EQ(runProgram(kCli, {u"join"_s, u"-o"_s, u"-"_s, first}, &streamed, &err), 1);
  EXPECT_TRUE(streamed.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(err).contains(u"修復用のスライスは 1 個"_s)) << err.toStdString();
  EXPECT_EQ(listFolder(folder), QStringList(before).filter(QRegularExpression(u"^(?!file_0004)"_s)));
}

TEST(RepairCommand, HelpTellsTheStatusesAndTheKeptCopies) {
  const CliRun repair = cli({u"repair"_s, u"--help"_s});
  EXPECT_EQ(repair.status, 0);
  EXPECT_TRUE(repair.out.contains(u"NAME.1"_s));
  EXPECT_TRUE(repair.out.contains(u"終了ステータス"_s));
  const CliRun verify = cli({u"verify"_s, u"--help"_s});
  EXPECT_TRUE(verify.out.contains(u"3 なくなったか壊れたファイルがあるが"_s));
  EXPECT_TRUE(cli({u"--help"_s}).out.contains(u"repair FIRST_PIECE"_s));
}

}  // namespace
