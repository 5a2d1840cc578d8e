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
#include <set>
#include <tuple>

#include "platform/run_files.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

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
  EXPECT_EQ(runCli(arguments << source).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  if (maker == Maker::kSplit) return folder;
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  qint64 largest = 0;
  for (const QString& name : names)
    largest = std::max(largest, QFileInfo(folder + u'/' + name).size());
  const QString slice = QString::number((largest + 3) / 4 * 4);
  QStringList create{u"create"_s, u"-q"_s, u"-q"_s, u"-s"_s + slice,
                     u"-c"_s + QString::number(recovery)};
  if (recovery > 0) create << u"-n1"_s;  // par2 refuses a file count without recovery slices
  EXPECT_EQ(runPar2(folder, create << u"data.par2"_s << names), 0);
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

void extendFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("and some bytes more");
}

// The files of `ring` move one name on: each one's bytes go under the next one's name, the last
// one's under the first's (two names: a swap).
void rotateFiles(const QString& folder, const QStringList& ring) {
  const QString last = folder + u'/' + ring.back();
  ASSERT_TRUE(QFile::rename(last, last + u".ring"_s));
  for (qsizetype i = ring.size() - 1; i > 0; --i) {
    ASSERT_TRUE(QFile::rename(folder + u'/' + ring[i - 1], folder + u'/' + ring[i]));
  }
  ASSERT_TRUE(QFile::rename(last + u".ring"_s, folder + u'/' + ring.front()));
}

enum class Harm { kDelete, kCut, kFlip, kExtend };

struct Damage {
  const char* name;
  std::vector<std::pair<Harm, QString>> harms;
  // Done after the harms: rings of files that move one name on, and files renamed (to a name
  // that a harm deleted).
  std::vector<QStringList> rings;
  bool selfRestoring = false;
  bool repairable = true;
  int recovery = 3;  // recovery slices (the split writes one at least)
  std::vector<std::pair<QString, QString>> renames = {};
  bool par2Repairs = true;  // par2 repair mends it too
};

// Three recovery slices over five pieces (the last one short) and the checksum file, unless a
// case says otherwise. Files found under another name of the set cost no recovery slice.
const Damage kDamages[] = {
    {"first_deleted", {{Harm::kDelete, u"file_0001.tsl"_s}}, {}},
    {"first_flipped", {{Harm::kFlip, u"file_0001.tsl"_s}}, {}},
    {"middle_cut", {{Harm::kCut, u"file_0003.tsl"_s}}, {}},
    {"middle_flipped", {{Harm::kFlip, u"file_0003.tsl"_s}}, {}},
    {"end_deleted", {{Harm::kDelete, u"file_0005.tsl"_s}}, {}},
    {"end_cut", {{Harm::kCut, u"file_0005.tsl"_s}}, {}},
    {"checksum_file_deleted", {{Harm::kDelete, u"data.bin.sha256"_s}}, {}},
    {"checksum_file_flipped", {{Harm::kFlip, u"data.bin.sha256"_s}}, {}},
    {"end_extended", {{Harm::kExtend, u"file_0005.tsl"_s}}, {}, false, true, 1},
    // Every slice is there: nothing to decode, and the file is cut back to its length (par2
    // repair refuses it without a recovery slice).
    {"end_extended_without_recovery_slices",
     {{Harm::kExtend, u"file_0005.tsl"_s}},
     {},
     false,
     true,
     0,
     {},
     false},
    {"two_swapped", {}, {{u"file_0002.tsl"_s, u"file_0004.tsl"_s}}},
    {"two_swapped_without_recovery_slices",
     {},
     {{u"file_0002.tsl"_s, u"file_0004.tsl"_s}},
     false,
     true,
     0},
    {"first_and_end_swapped_one_slice",
     {},
     {{u"file_0001.tsl"_s, u"file_0005.tsl"_s}},
     false,
     true,
     1},
    {"three_in_a_ring",
     {},
     {{u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s}},
     false,
     true,
     0},
    {"two_swapped_and_one_flipped_one_slice",
     {{Harm::kFlip, u"file_0003.tsl"_s}},
     {{u"file_0004.tsl"_s, u"file_0002.tsl"_s}},
     false,
     true,
     1},
    {"renamed_onto_a_lost_one",
     {{Harm::kDelete, u"file_0004.tsl"_s}},
     {},
     false,
     true,
     1,
     {{u"file_0002.tsl"_s, u"file_0004.tsl"_s}}},
    {"two_swapped_and_two_lost_one_slice",
     {{Harm::kFlip, u"file_0001.tsl"_s}, {Harm::kDelete, u"file_0005.tsl"_s}},
     {{u"file_0002.tsl"_s, u"file_0004.tsl"_s}},
     false,
     false,
     1},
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
    // The POSIX restore script comes back executable, as the split made it.
    {"shell_script_deleted", {{Harm::kDelete, u"data.bin.sh"_s}}, {}, true, true, 1},
    {"shell_script_cut", {{Harm::kCut, u"data.bin.sh"_s}}, {}, true, true, 1},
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
      case Harm::kExtend:
        extendFile(path);
        break;
    }
  }
  for (const QStringList& ring : d.rings) rotateFiles(folder, ring);
  for (const auto& [from, to] : d.renames) {
    ASSERT_TRUE(QFile::rename(folder + u'/' + from, folder + u'/' + to));
  }
}

// A copy of the files of `from` in a new folder `to`, with their permissions.
void copyFolder(const QString& from, const QString& to) {
  ASSERT_TRUE(QDir().mkpath(to));
  for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
    ASSERT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name)) << name.toStdString();
  }
}

class RepairDamage : public ::testing::TestWithParam<std::tuple<Damage, Maker>> {};

// The names of `damaged` (the folder after the harm) that a repair keeps aside as NAME.1: the
// files that differ from what the split wrote, except those that hold another lost file's bytes,
// which move to that file's name.
std::set<QString> keptNames(const std::map<QString, QByteArray>& original,
                            const std::map<QString, QByteArray>& damaged) {
  std::set<QByteArray> lostBytes;
  for (const auto& [name, bytes] : original) {
    if (!damaged.count(name) || damaged.at(name) != bytes) lostBytes.insert(bytes);
  }
  std::set<QString> kept;
  for (const auto& [name, bytes] : damaged) {
    if (original.count(name) && original.at(name) != bytes && !lostBytes.count(bytes)) {
      kept.insert(name + u".1"_s);
    }
  }
  return kept;
}

TEST_P(RepairDamage, VerifyTellsAndRepairRebuildsAsTheSplitWrote) {
  SKIP_WITHOUT_PAR2();
  const auto& [d, maker] = GetParam();
  TempFolder temp;
  const int recovery = maker == Maker::kSplit ? std::max(d.recovery, 1) : d.recovery;
  const QString folder = splitWithRecovery(temp, 45000, recovery, d.selfRestoring, maker);
  const QString first = folder + u"/file_0001.tsl"_s;
  const std::map<QString, QByteArray> original = contentsOf(folder);
  std::map<QString, QFile::Permissions> permissions;
  for (const auto& [name, bytes] : original) {
    permissions[name] = QFileInfo(folder + u'/' + name).permissions();
  }
  const int soundStatus = runCli({u"verify"_s, u"-q"_s, first}).status;
  if (!d.selfRestoring) {
    EXPECT_EQ(soundStatus, 0);
  }

  harm(folder, d);
  const std::map<QString, QByteArray> damaged = contentsOf(folder);
  QStringList touched;
  for (const auto& [how, name] : d.harms) touched << name;
  for (const QStringList& ring : d.rings) touched << ring;
  for (const auto& [from, to] : d.renames) touched << from << to;
  const CliRan verify = runCli({u"verify"_s, u"-q"_s, first});
  EXPECT_EQ(verify.status, d.repairable ? 3 : 1) << verify.err.toStdString();
  for (const QString& name : touched) {
    EXPECT_TRUE(verify.err.contains(name)) << name.toStdString() << verify.err.toStdString();
  }
  // par2 repair on a copy of the damaged folder, to hold our repair against.
  const QString par2Folder = temp.file(u"par2-repaired"_s);
  copyFolder(folder, par2Folder);
  const int par2Status = runPar2(par2Folder, {u"repair"_s, u"-q"_s, indexOf(folder)});

  const CliRan repair = runCli({u"repair"_s, first});
  if (!d.repairable) {
    EXPECT_NE(par2Status, 0);
    EXPECT_EQ(repair.status, 1);
    const QString lost = QString::number(d.harms.size()) + u" 個のファイル"_s;
    EXPECT_TRUE(repair.err.contains(lost)) << repair.err.toStdString();
    EXPECT_TRUE(
        repair.err.contains(u"修復用のスライスは "_s + QString::number(recovery) + u" 個"_s))
        << repair.err.toStdString();
    EXPECT_EQ(listFolder(folder), QStringList(QDir(folder).entryList(QDir::Files, QDir::Name)));
    EXPECT_EQ(contentsOf(folder), damaged);
    return;
  }
  ASSERT_EQ(repair.status, 0) << repair.err.toStdString();
  // Every file as the split wrote it, each damaged one kept beside it as NAME.1, and nothing
  // else: a file found under another name is moved back, not kept twice.
  const std::map<QString, QByteArray> now = contentsOf(folder);
  const std::set<QString> kept = keptNames(original, damaged);
  for (const auto& [name, bytes] : original) {
    ASSERT_TRUE(now.count(name)) << name.toStdString();
    EXPECT_EQ(now.at(name), bytes) << name.toStdString();
    EXPECT_EQ(QFileInfo(folder + u'/' + name).permissions(), permissions.at(name))
        << name.toStdString();
    if (!damaged.count(name) || damaged.at(name) != bytes) {
      EXPECT_TRUE(QString::fromUtf8(repair.out).contains(name)) << repair.out.toStdString();
    }
    if (kept.count(name + u".1"_s)) {
      ASSERT_TRUE(now.count(name + u".1"_s)) << name.toStdString();
      EXPECT_EQ(now.at(name + u".1"_s), damaged.at(name));
    }
  }
  for (const auto& [name, bytes] : now) {
    EXPECT_TRUE(original.count(name) || kept.count(name)) << name.toStdString();
  }
  for (const QString& name : listFolder(folder)) {
    EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
  }
  QByteArray par2Out;
  EXPECT_EQ(runPar2(folder, {u"verify"_s, indexOf(folder)}, &par2Out), 0) << par2Out.toStdString();
  EXPECT_EQ(runCli({u"verify"_s, u"-q"_s, first}).status, soundStatus);
  // par2 repair brings back the same files from the same damage, and keeps the same ones.
  if (d.par2Repairs || recovery > 0) {
    EXPECT_EQ(par2Status, 0);
    EXPECT_EQ(contentsOf(par2Folder), now);
  }
  // Once sound, a repair has nothing to do and changes nothing.
  const std::map<QString, QByteArray> repaired = contentsOf(folder);
  EXPECT_EQ(runCli({u"repair"_s, u"-q"_s, first}).status, 0);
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
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const QString source = temp.write(u"data.bin"_s, patternBytes(45000, 3));
  ASSERT_EQ(runCli({u"split"_s, u"-q"_s, u"--size"_s, u"10K"_s, source}).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  temp.write(u"tesselon/notes.txt"_s, patternBytes(5000, 4));
  temp.write(u"tesselon/fake.par2"_s, QByteArray("PAR2\0PKT not really a packet", 28));
  ASSERT_EQ(runPar2(folder, {u"create"_s, u"-q"_s, u"-q"_s, u"-s1000"_s, u"-c1"_s, u"notes.par2"_s,
                             u"notes.txt"_s}),
            0);
  const QString first = folder + u"/file_0001.tsl"_s;
  EXPECT_EQ(runCli({u"verify"_s, u"-q"_s, first}).status, 0);
  deleteFile(folder + u"/file_0002.tsl"_s);
  EXPECT_EQ(runCli({u"verify"_s, u"-q"_s, first}).status, 1);
  const std::map<QString, QByteArray> before = contentsOf(folder);
  const CliRan repair = runCli({u"repair"_s, first});
  EXPECT_EQ(repair.status, 1);
  EXPECT_TRUE(repair.err.contains(u"*.par2"_s)) << repair.err.toStdString();
  EXPECT_EQ(contentsOf(folder), before);
}

// A repair killed at any moment leaves no file under a name that was not there, and no file that
// differs from what stood under its name, except the damaged one kept as NAME.N and the rebuilt
// ones as the split wrote them. A repair run afterwards finishes the work.
TEST(RepairCommand, KilledRepairLeavesNoWrongFileUnderAFinalName) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const QString source = temp.write(u"data.bin"_s, patternBytes(12'000'000, 5));
  ASSERT_EQ(runCli({u"split"_s, u"-q"_s, u"--size"_s, u"1M"_s, source}).status, 0);
  const QString folder = temp.file(u"tesselon"_s);
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(runPar2(folder, QStringList{u"create"_s, u"-q"_s, u"-q"_s, u"-s1000020"_s, u"-c3"_s,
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
    process.setProcessEnvironment(japaneseEnvironment());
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
    ASSERT_EQ(runCli({u"repair"_s, u"-q"_s, first}).status, 0) << "attempt " << attempt;
    for (const auto& [name, bytes] : original) {
      EXPECT_EQ(readFile(folder + u'/' + name), bytes) << name.toStdString();
    }
    for (const QString& name : listFolder(folder)) {
      EXPECT_FALSE(name.startsWith(u'.')) << "attempt " << attempt << ": " << name.toStdString();
    }
  }
}

// Puts every file of `folder` back to `state` (bytes and names), removing any other file.
void restoreFolder(const QString& folder, const std::map<QString, QByteArray>& state) {
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    const auto it = state.find(name);
    if (it == state.end() || readFile(folder + u'/' + name) != it->second) {
      ASSERT_TRUE(QFile::remove(folder + u'/' + name)) << name.toStdString();
    }
  }
  for (const auto& [name, bytes] : state) {
    if (QFile::exists(folder + u'/' + name)) continue;
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
}

// Two repairs at once in one folder, many times over: both succeed (the later one finding the
// files the first has repaired sound, under the folder's lock, and leaving them), and the folder
// ends as the split wrote it with each damaged file kept once, as NAME.1: never a second copy of
// good bytes as NAME.2, nothing hidden left. With pieces swapped, and with pieces lost.
TEST(RepairCommand, TwoRepairsAtOnceLeaveTheSetWhole) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const QString folder = splitWithRecovery(temp, 45000, 2);
  const std::map<QString, QByteArray> original = contentsOf(folder);
  const QString first = folder + u"/file_0001.tsl"_s;
  struct Race {
    Damage damage;
    std::set<QString> kept;
  };
  const Race races[] = {
      {{"lost_and_flipped",
        {{Harm::kDelete, u"file_0002.tsl"_s}, {Harm::kFlip, u"file_0004.tsl"_s}},
        {}},
       {u"file_0004.tsl.1"_s}},
      {{"swapped_and_lost",
        {{Harm::kDelete, u"file_0005.tsl"_s}},
        {{u"file_0001.tsl"_s, u"file_0003.tsl"_s}}},
       {}},
  };
  for (const Race& race : races) {
    for (int attempt = 0; attempt < 15; ++attempt) {
      SCOPED_TRACE(std::string(race.damage.name) + " attempt " + std::to_string(attempt));
      restoreFolder(folder, original);
      harm(folder, race.damage);
      const std::map<QString, QByteArray> damaged = contentsOf(folder);
      QProcess a, b;
      a.setProcessEnvironment(japaneseEnvironment());
      b.setProcessEnvironment(japaneseEnvironment());
      a.start(kCli, {u"repair"_s, u"-q"_s, first});
      b.start(kCli, {u"repair"_s, u"-q"_s, first});
      ASSERT_TRUE(a.waitForFinished() && b.waitForFinished());
      EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
      EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
      const std::map<QString, QByteArray> now = contentsOf(folder);
      for (const auto& [name, bytes] : original) {
        ASSERT_TRUE(now.count(name)) << name.toStdString();
        EXPECT_EQ(now.at(name), bytes) << name.toStdString();
      }
      for (const QString& name : race.kept) {
        ASSERT_TRUE(now.count(name)) << name.toStdString();
        EXPECT_EQ(now.at(name), damaged.at(name.chopped(2)));
      }
      for (const auto& [name, bytes] : now) {
        EXPECT_TRUE(original.count(name) || race.kept.count(name)) << name.toStdString();
      }
      for (const QString& name : listFolder(folder)) EXPECT_FALSE(name.startsWith(u'.'));
    }
  }
  EXPECT_EQ(runPar2(folder, {u"verify"_s, u"-q"_s, u"data.par2"_s}), 0);
}

// SIGINT or SIGTERM during a repair, sent to the real program once it has told what it is about
// to repair: it stops with status 130, the folder as it was (no file under a name that was not
// there, the damaged ones under their own names, no staged file left); or, when the signal came
// too late to stop it, the repair is whole. A later repair finishes the work.
TEST(RepairCommand, AnInterruptedRepairPutsTheFolderBack) {
  TempFolder temp;
  const QString source = temp.write(u"data.bin"_s, patternBytes(40'000'000, 5));
  ASSERT_EQ(
      runCli({u"split"_s, u"-q"_s, u"--size"_s, u"4M"_s, u"--recovery"_s, u"3"_s, source}).status,
      0);
  const QString folder = temp.file(u"tesselon"_s);
  const std::map<QString, QByteArray> original = contentsOf(folder);
  const QString first = folder + u"/file_0001.tsl"_s;
  const Damage damage{"lost_and_flipped",
                      {{Harm::kDelete, u"file_0004.tsl"_s}, {Harm::kFlip, u"file_0009.tsl"_s}},
                      {}};
  int interrupted = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    restoreFolder(folder, original);
    harm(folder, damage);
    const std::map<QString, QByteArray> damaged = contentsOf(folder);
    QProcess process;
    // On one core the rebuild takes long enough, even on an idle machine with many cores, for
    // a signal sent as soon as the damaged files are told to land inside it.
    process.setProcessEnvironment(japaneseEnvironment());
    process.start(u"taskset"_s, {u"-c"_s, u"0"_s, kCli, u"repair"_s, first});
    ASSERT_TRUE(process.waitForStarted());
    // The damaged files are told once the check is over, just before the rebuild; the wait
    // wakes as soon as standard error has them (it wakes for its read channel's data only).
    process.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("file_0009.tsl") && process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
      err += process.readAllStandardError();
    }
    QThread::msleep(static_cast<unsigned long>(attempt / 2 * 10));
    ::kill(static_cast<pid_t>(process.processId()), attempt % 2 == 0 ? SIGINT : SIGTERM);
    ASSERT_TRUE(process.waitForFinished());
    err += process.readAllStandardError();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    const std::map<QString, QByteArray> now = contentsOf(folder);
    if (process.exitCode() == 130) {
      ++interrupted;
      EXPECT_TRUE(QString::fromUtf8(err).contains(u"中断しました"_s)) << err.toStdString();
      EXPECT_EQ(now, damaged);
    } else {
      ASSERT_EQ(process.exitCode(), 0) << err.toStdString();
      for (const auto& [name, bytes] : original) EXPECT_EQ(now.at(name), bytes);
    }
    for (const QString& name : listFolder(folder)) {
      EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    }
    ASSERT_EQ(runCli({u"repair"_s, u"-q"_s, first}).status, 0);
    for (const auto& [name, bytes] : original) {
      EXPECT_EQ(readFile(folder + u'/' + name), bytes) << name.toStdString();
    }
  }
  // The signal sent at once lands in the rebuild of 8 MB from 40 MB.
  RecordProperty("interrupted", interrupted);
  EXPECT_GT(interrupted, 0);
}

// A join that meets a lost piece goes on from the piece the recovery files rebuild, names it,
// and leaves the pieces' folder as it was; beyond the recovery data, it fails, saying how much
// is lost, and writes nothing.
TEST(RepairCommand, AJoinRepairsOnTheWayOrSaysHowMuchIsLost) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const QString folder = splitWithRecovery(temp, 45000, 1);
  const QString first = folder + u"/file_0001.tsl"_s;
  deleteFile(folder + u"/file_0003.tsl"_s);
  const QStringList before = listFolder(folder);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  const CliRan join = runCli({u"join"_s, u"-o"_s, out, first});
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
  const CliRan lost = runCli({u"join"_s, first});
  EXPECT_EQ(lost.status, 1);
  EXPECT_TRUE(lost.err.contains(u"2 個のファイル"_s)) << lost.err.toStdString();
  EXPECT_TRUE(lost.err.contains(u"修復用のスライスは 1 個"_s)) << lost.err.toStdString();
  streamed.clear();
  err.clear();
  EXPECT_EQ(runProgram(kCli, {u"join"_s, u"-o"_s, u"-"_s, first}, &streamed, &err), 1);
  EXPECT_TRUE(streamed.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(err).contains(u"修復用のスライスは 1 個"_s)) << err.toStdString();
  EXPECT_EQ(listFolder(folder),
            QStringList(before).filter(QRegularExpression(u"^(?!file_0004)"_s)));
}

TEST(RepairCommand, HelpTellsTheStatusesAndTheKeptCopies) {
  const CliRan repair = runCli({u"repair"_s, u"--help"_s});
  EXPECT_EQ(repair.status, 0);
  EXPECT_TRUE(repair.out.contains("NAME.1"));
  EXPECT_TRUE(QString::fromUtf8(repair.out).contains(u"終了ステータス"_s));
  const CliRan verify = runCli({u"verify"_s, u"--help"_s});
  EXPECT_TRUE(QString::fromUtf8(verify.out).contains(u"3 なくなったか壊れたファイルがあるが"_s));
  EXPECT_TRUE(runCli({u"--help"_s}).out.contains("repair FIRST_PIECE"));
}

}  // namespace
