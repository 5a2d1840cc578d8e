// Tests of a chain's recovery set: which "*.par2" files speak for a chain, the state of its files,
// and repairs refused before anything is written.
#include "join/chain_recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/failure.h"
#include "recovery/par2_writer.h"
#include "staging/scratch_files.h"
#include "tests/par2_folder.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon::chain {
namespace {

// Recovery files named `base` over the named byte strings, as if the files had those names (the
// bytes need not stand in the folder), with one 1000-byte slice a file at most.
void writeSet(const QString& folder, const std::string& base,
              const std::vector<std::pair<std::string, QByteArray>>& files, std::uint32_t count) {
  std::vector<recovery::InputFile> inputs;
  for (const auto& [name, bytes] : files) {
    inputs.push_back({name, bytes.size(), [bytes](std::int64_t offset, std::span<std::byte> out) {
                        std::memcpy(out.data(), bytes.constData() + offset, out.size());
                      }});
  }
  FolderSink sink(folder.toStdString());
  recovery::WriteOptions options;
  options.recoveryCount = count;
  recovery::writeRecoveryFiles(base, inputs, 1000, options, sink);
}

std::vector<RecoveredFileState> statesOf(const RecoveryCheck& check,
                                         const std::vector<std::string>& names) {
  std::vector<RecoveredFileState> states;
  for (const std::string& name : names) {
    for (const RecoveredFile& f : check.files) {
      if (f.name == name) states.push_back(f.state);
    }
  }
  return states;
}

TEST(ChainRecovery, TheSetListingTheFirstPieceIsTheChainsAndTellsEachFilesState) {
  TempFolder temp;
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(400, 3);
  temp.write(u"p_0001.tsl"_s, a);
  temp.write(u"p_0002.tsl"_s, b);
  QByteArray cut = c;
  cut.chop(1);
  temp.write(u"p_0003.tsl"_s, cut);
  writeSet(temp.path(), "chain",
           {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}, {"p_0004.tsl", a}}, 2);
  // Another set of the folder, and a file that only looks like a recovery file.
  temp.write(u"notes.txt"_s, patternBytes(300, 9));
  writeSet(temp.path(), "notes", {{"notes.txt", patternBytes(300, 9)}}, 1);
  temp.write(u"junk.par2"_s, patternBytes(5000, 4));

  auto files = makeSystemFileServices();
  EXPECT_FALSE(ChainRecovery::find(*files, temp.path().toStdString(), "p_0002.tsl.gone"));
  std::optional<ChainRecovery> found =
      ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->recoveryFileNames(),
            (std::vector<std::string>{"chain.par2", "chain.vol0+1.par2", "chain.vol1+1.par2"}));
  const RecoveryCheck check = found->check();
  EXPECT_EQ(statesOf(check, {"p_0001.tsl", "p_0002.tsl", "p_0003.tsl", "p_0004.tsl"}),
            (std::vector{RecoveredFileState::kSound, RecoveredFileState::kSound,
                         RecoveredFileState::kDamaged, RecoveredFileState::kMissing}));
  EXPECT_EQ(check.lostFiles(), 2);
  EXPECT_EQ(check.lostSlices, 2);
  EXPECT_EQ(check.recoverySlices, 2);
  EXPECT_TRUE(check.repairable());

  const RepairResult result = found->repair(check, false);
  EXPECT_EQ(result.rebuilt.size(), 2);
  EXPECT_EQ(readFile(temp.file(u"p_0003.tsl"_s)), c);
  EXPECT_EQ(readFile(temp.file(u"p_0003.tsl.1"_s)), cut);
  EXPECT_EQ(readFile(temp.file(u"p_0004.tsl"_s)), a);
  EXPECT_TRUE(found->check().sound());
}

// Two pieces swapped and one renamed onto a lost one's name: each is known by its bytes, none
// costs a recovery slice but the lost one's, and the repair moves them back.
TEST(ChainRecovery, FilesUnderAnotherNameOfTheSetAreFoundAndMovedBack) {
  TempFolder temp;
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(1000, 3),
                   d = patternBytes(1000, 4), e = patternBytes(700, 5);
  writeSet(temp.path(), "chain",
           {{"p_0001.tsl", a},
            {"p_0002.tsl", b},
            {"p_0003.tsl", c},
            {"p_0004.tsl", d},
            {"p_0005.tsl", e}},
           1);
  temp.write(u"p_0001.tsl"_s, c);  // swapped with p_0003
  temp.write(u"p_0003.tsl"_s, a);
  temp.write(u"p_0004.tsl"_s, b);  // p_0002 renamed to p_0004, whose bytes are lost
  temp.write(u"p_0005.tsl"_s, e + "longer");
  auto files = makeSystemFileServices();
  std::optional<ChainRecovery> found =
      ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  const RecoveryCheck check = found->check();
  const std::vector<std::string> names{"p_0001.tsl", "p_0002.tsl", "p_0003.tsl", "p_0004.tsl",
                                       "p_0005.tsl"};
  EXPECT_EQ(statesOf(check, names),
            (std::vector{RecoveredFileState::kDamaged, RecoveredFileState::kMissing,
                         RecoveredFileState::kDamaged, RecoveredFileState::kDamaged,
                         RecoveredFileState::kDamaged}));
  std::map<std::string, std::string> foundUnder;
  for (const RecoveredFile& f : check.files) foundUnder[f.name] = f.foundUnder;
  EXPECT_EQ(foundUnder, (std::map<std::string, std::string>{{"p_0001.tsl", "p_0003.tsl"},
                                                            {"p_0002.tsl", "p_0004.tsl"},
                                                            {"p_0003.tsl", "p_0001.tsl"},
                                                            {"p_0004.tsl", {}},
                                                            {"p_0005.tsl", {}}}));
  // p_0004's own bytes are lost; p_0005 only runs too long, which costs no slice.
  EXPECT_EQ(check.lostSlices, 1);
  EXPECT_EQ(check.misplacedFiles(), 3);
  EXPECT_EQ(check.lostFiles(), 2);
  EXPECT_FALSE(check.sound());
  EXPECT_TRUE(check.repairable());
  EXPECT_TRUE(QString::fromStdString(recoveryAdvice(check, "p_0001.tsl"))
                  .contains(u"3 個のファイルは別の名前"_s));
  for (const RecoveredFile& f : check.files) {
    if (f.name == "p_0001.tsl") {
      EXPECT_NE(stateWords(f).find("p_0003.tsl"), std::string::npos);
    }
  }

  RepairResult result = found->repair(check, false);
  std::sort(result.rebuilt.begin(), result.rebuilt.end());
  EXPECT_EQ(result.rebuilt, (std::vector<std::string>{"p_0004.tsl", "p_0005.tsl"}));
  EXPECT_EQ(result.renamed.size(), 3u);
  EXPECT_EQ(result.keptAside,
            (std::vector<std::pair<std::string, std::string>>{{"p_0005.tsl", "p_0005.tsl.1"}}));
  EXPECT_EQ(readFile(temp.file(u"p_0001.tsl"_s)), a);
  EXPECT_EQ(readFile(temp.file(u"p_0002.tsl"_s)), b);
  EXPECT_EQ(readFile(temp.file(u"p_0003.tsl"_s)), c);
  EXPECT_EQ(readFile(temp.file(u"p_0004.tsl"_s)), d);
  EXPECT_EQ(readFile(temp.file(u"p_0005.tsl"_s)), e);
  EXPECT_EQ(readFile(temp.file(u"p_0005.tsl.1"_s)), e + "longer");
  EXPECT_EQ(listFolder(temp.path()).filter(u".tsl"_s).size(), 6);
  EXPECT_TRUE(found->check().sound());
}

// A stop asked for at any read or write of a check or a repair (an interrupt): it fails with the
// folder as it was; asked for after the last one, the repair is whole.
TEST(ChainRecovery, AStopAtAnyPointLeavesTheFolderAsItWas) {
  const QByteArray a = patternBytes(3000, 1), b = patternBytes(3000, 2), c = patternBytes(2500, 3);
  for (int stopAt = 1;; ++stopAt) {
    SCOPED_TRACE("stop at poll " + std::to_string(stopAt));
    TempFolder temp;
    writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}}, 3);
    temp.write(u"p_0001.tsl"_s, b);  // p_0001 and p_0002 swapped, p_0003 cut
    temp.write(u"p_0002.tsl"_s, a);
    temp.write(u"p_0003.tsl"_s, c.left(1000));
    const QStringList before = listFolder(temp.path());
    auto files = makeSystemFileServices();
    std::optional<ChainRecovery> found =
        ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
    ASSERT_TRUE(found);
    int polls = 0;
    found->setStopCheck([&] { return ++polls >= stopAt; });
    try {
      const RecoveryCheck check = found->check();
      found->repair(check, false);
    } catch (const RuntimeFailure& failure) {
      EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"中断しました"_s))
          << failure.reason();
      EXPECT_EQ(listFolder(temp.path()), before);
      EXPECT_EQ(readFile(temp.file(u"p_0001.tsl"_s)), b);
      EXPECT_EQ(readFile(temp.file(u"p_0003.tsl"_s)), c.left(1000));
      continue;
    }
    EXPECT_GT(stopAt, 5);  // a check and a repair poll more often than that
    EXPECT_EQ(readFile(temp.file(u"p_0001.tsl"_s)), a);
    EXPECT_EQ(readFile(temp.file(u"p_0002.tsl"_s)), b);
    EXPECT_EQ(readFile(temp.file(u"p_0003.tsl"_s)), c);
    for (const QString& name : listFolder(temp.path())) EXPECT_FALSE(name.startsWith(u'.'));
    break;
  }
}

// A name that leaves the folder is never looked at nor written: the repair is refused first.
TEST(ChainRecovery, ANameOutsideTheFolderRefusesTheRepair) {
  TempFolder temp;
  const QString folder = temp.file(u"pieces"_s);
  const QByteArray a = patternBytes(1000, 1);
  temp.write(u"pieces/p_0001.tsl"_s, a);
  temp.write(u"outside.bin"_s, patternBytes(800, 5));
  writeSet(folder, "chain", {{"p_0001.tsl", a}, {"../outside.bin", patternBytes(800, 6)}}, 2);
  const QStringList before = listFolder(folder);

  auto files = makeSystemFileServices();
  std::optional<ChainRecovery> found =
      ChainRecovery::find(*files, folder.toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  const RecoveryCheck check = found->check();
  EXPECT_FALSE(check.sound());
  EXPECT_THROW(found->repair(check, false), RuntimeFailure);
  EXPECT_EQ(listFolder(folder), before);
  EXPECT_EQ(readFile(temp.file(u"outside.bin"_s)), patternBytes(800, 5));
}

// Beyond the recovery data: refused with the counts, the folder untouched.
TEST(ChainRecovery, ALossBeyondTheRecoveryDataWritesNothing) {
  TempFolder temp;
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2);
  temp.write(u"p_0001.tsl"_s, a);
  writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", b + a}}, 1);
  const QStringList before = listFolder(temp.path());
  auto files = makeSystemFileServices();
  std::optional<ChainRecovery> found =
      ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  const RecoveryCheck check = found->check();
  EXPECT_FALSE(check.repairable());
  try {
    found->repair(check, false);
    FAIL() << "repaired three lost slices with one recovery slice";
  } catch (const RuntimeFailure& failure) {
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"2 個のファイル (3 スライス)"_s))
        << failure.reason();
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"修復用のスライスは 1 個"_s));
  }
  EXPECT_EQ(listFolder(temp.path()), before);
}

// A run that knows where its chain is lost presumes the rest sound: the suspects it names and
// the files of the wrong length are lost, nothing else is read, and a suspect that is no file of
// the set (or nothing lost at all) leaves it to the full check.
TEST(ChainRecovery, APresumedLossIsTheSuspectsAndTheFilesOfTheWrongLength) {
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(400, 3);
  QByteArray flipped = c;
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  QByteArray cut = b;
  cut.chop(1);
  struct Case {
    const char* name;
    std::map<QString, QByteArray> folder;  // the pieces that stand
    std::vector<std::string> suspects;
    std::optional<std::vector<RecoveredFileState>> states;  // of p_0001 to p_0003
    std::int64_t lostSlices = 0;
  };
  using enum RecoveredFileState;
  const Case cases[] = {
      {"one missing",
       {{u"p_0001.tsl"_s, a}, {u"p_0003.tsl"_s, flipped}},
       {},
       std::vector{kSound, kMissing, kSound},
       1},
      {"a cut one",
       {{u"p_0001.tsl"_s, a}, {u"p_0002.tsl"_s, cut}, {u"p_0003.tsl"_s, c}},
       {},
       std::vector{kSound, kDamaged, kSound},
       1},
      {"a suspect beside",
       {{u"p_0001.tsl"_s, a}, {u"p_0003.tsl"_s, flipped}},
       {"p_0003.tsl"},
       std::vector{kSound, kMissing, kDamaged},
       2},
      {"a suspect outside the set", {{u"p_0001.tsl"_s, a}}, {"p_0009.tsl"}, std::nullopt},
      {"nothing lost",
       {{u"p_0001.tsl"_s, a}, {u"p_0002.tsl"_s, b}, {u"p_0003.tsl"_s, flipped}},
       {},
       std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder temp;
    writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}}, 2);
    for (const auto& [name, bytes] : k.folder) temp.write(name, bytes);
    auto files = makeSystemFileServices();
    std::optional<ChainRecovery> found =
        ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
    ASSERT_TRUE(found);
    const std::optional<RecoveryCheck> presumed = found->presume(k.suspects);
    ASSERT_EQ(presumed.has_value(), k.states.has_value());
    if (!presumed) continue;
    EXPECT_EQ(statesOf(*presumed, {"p_0001.tsl", "p_0002.tsl", "p_0003.tsl"}), *k.states);
    EXPECT_EQ(presumed->lostSlices, k.lostSlices);
    EXPECT_GE(presumed->recoverySlices, k.lostSlices);
  }
}

// A presumed loss reads only the recovery files it needs, smallest first: one lost slice is
// rebuilt from the index file and one volume while the other volume cannot even be opened,
// which only the full check then finds.
TEST(ChainRecovery, APresumedLossReadsOnlyTheRecoveryFilesItNeeds) {
  TempFolder temp;
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(400, 3);
  writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}}, 2);
  temp.write(u"p_0001.tsl"_s, a);
  temp.write(u"p_0003.tsl"_s, c);
  FaultFileServices files;
  files.fail({FileOp::kOpen, 1, temp.file(u"chain.vol1+1.par2"_s), 0, {}, true});
  std::optional<ChainRecovery> found =
      ChainRecovery::find(files, temp.path().toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  const std::optional<RecoveryCheck> presumed = found->presume({});
  ASSERT_TRUE(presumed);
  EXPECT_EQ(presumed->recoverySlices, 1);
  {
    ScratchFiles scratch(files, temp.path());
    const std::vector<ScratchRebuilt> rebuilt = found->rebuildAside(*presumed, scratch);
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].name, "p_0002.tsl");
    EXPECT_EQ(readFile(QString::fromStdString(rebuilt[0].path)), b);
  }
  EXPECT_THROW(found->check(), RuntimeFailure);
}

// A presumed loss that is wrong (a file presumed sound is damaged) is never used: the file
// rebuilt from it does not match the set's MD5, and nothing is left behind.
TEST(ChainRecovery, AWrongPresumptionRebuildsNothingThatIsUsed) {
  TempFolder temp;
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(400, 3);
  writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}}, 2);
  QByteArray flipped = c;
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  temp.write(u"p_0001.tsl"_s, a);
  temp.write(u"p_0003.tsl"_s, flipped);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  auto files = makeSystemFileServices();
  std::optional<ChainRecovery> found =
      ChainRecovery::find(*files, temp.path().toStdString(), "p_0001.tsl");
  ASSERT_TRUE(found);
  const std::optional<RecoveryCheck> presumed = found->presume({});
  ASSERT_TRUE(presumed);
  try {
    ScratchFiles scratch(*files, out);
    found->rebuildAside(*presumed, scratch);
    FAIL() << "a file rebuilt from a damaged one was handed on";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kDamagedPiece) << failure.reason();
  }
  EXPECT_EQ(listFolder(out), QStringList());
  // The full check finds both.
  const RecoveryCheck check = found->check();
  EXPECT_EQ(statesOf(check, {"p_0002.tsl", "p_0003.tsl"}),
            (std::vector{RecoveredFileState::kMissing, RecoveredFileState::kDamaged}));
}

// A failing disk at any step of a repair: the repair fails and the folder is as it was (the
// damaged files back under their names, no hidden file left), or it succeeds whole. Once with a
// piece rebuilt over a damaged one and one rebuilt where none was, once with two pieces swapped
// (moved back, no slice spent) beside one lost.
TEST(ChainRecovery, AFailureAtAnyStepOfARepairLeavesTheFolderAsItWas) {
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(600, 3),
                   d = patternBytes(1000, 4);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, QByteArray>> set;
    std::uint32_t recoverySlices;
    std::map<QString, QByteArray> damaged;   // the folder's pieces after the damage
    std::map<QString, QByteArray> repaired;  // and after the repair
  };
  const Case cases[] = {
      {"rebuilt",
       {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}},
       2,
       {{u"p_0001.tsl"_s, b}, {u"p_0002.tsl"_s, b}},  // p_0001: another piece's bytes
       {{u"p_0001.tsl"_s, a}, {u"p_0001.tsl.1"_s, b}, {u"p_0002.tsl"_s, b}, {u"p_0003.tsl"_s, c}}},
      {"swapped",
       {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}, {"p_0004.tsl", d}},
       1,
       {{u"p_0001.tsl"_s, d}, {u"p_0002.tsl"_s, b}, {u"p_0004.tsl"_s, a}},
       {{u"p_0001.tsl"_s, a}, {u"p_0002.tsl"_s, b}, {u"p_0003.tsl"_s, c}, {u"p_0004.tsl"_s, d}}},
  };
  const FileOp kinds[] = {FileOp::kOpen,  FileOp::kRead, FileOp::kWrite,  FileOp::kSeek,
                          FileOp::kChmod, FileOp::kStat, FileOp::kRename, FileOp::kClose,
                          FileOp::kFlush, FileOp::kLink, FileOp::kRemove};
  // The folder's files that are no recovery files, with their bytes.
  auto piecesOf = [](const QString& folder) {
    std::map<QString, QByteArray> pieces;
    for (const QString& name : listFolder(folder)) {
      if (!name.endsWith(u".par2"_s)) pieces[name] = readFile(folder + u'/' + name);
    }
    return pieces;
  };
  for (const Case& c : cases) {
    for (const bool unnamed : {true, false}) {
      for (const FileOp kind : kinds) {
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(c.name) + ": " + fileOpName(kind) + " #" + std::to_string(nth) +
                       (unnamed ? " unnamed" : " named"));
          TempFolder temp;
          writeSet(temp.path(), "chain", c.set, c.recoverySlices);
          for (const auto& [name, bytes] : c.damaged) temp.write(name, bytes);
          const QStringList before = listFolder(temp.path());

          FaultFileServices files;
          files.setUnnamedFiles(unnamed);
          std::optional<ChainRecovery> found =
              ChainRecovery::find(files, temp.path().toStdString(), "p_0001.tsl");
          ASSERT_TRUE(found);
          const RecoveryCheck check = found->check();
          ASSERT_TRUE(check.repairable());
          const int seen = files.count(kind);
          files.fail({kind, nth});
          bool failed = false;
          try {
            found->repair(check, true);
          } catch (const RuntimeFailure&) {
            failed = true;
          }
          if (failed) {
            EXPECT_EQ(listFolder(temp.path()), before);
            EXPECT_EQ(piecesOf(temp.path()), c.damaged);
            continue;
          }
          EXPECT_EQ(piecesOf(temp.path()), c.repaired);
          // The fault was never reached: every later one would not be either.
          if (files.count(kind) - seen < nth) break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tesselon::chain
