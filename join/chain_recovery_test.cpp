// Tests of a chain's recovery set: which "*.par2" files speak for a chain, the state of its files,
// and repairs refused before anything is written.
#include "join/chain_recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstring>

#include "platform/failure.h"
#include "recovery/par2_writer.h"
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

std::vector<RecoveredFileState> statesOf(const RecoveryCheck& check, const QStringList& names) {
  std::vector<RecoveredFileState> states;
  for (const QString& name : names) {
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
  EXPECT_FALSE(ChainRecovery::find(*files, temp.path(), u"p_0002.tsl.gone"_s));
  std::optional<ChainRecovery> found = ChainRecovery::find(*files, temp.path(), u"p_0001.tsl"_s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->recoveryFileNames(),
            (QStringList{u"chain.par2"_s, u"chain.vol0+1.par2"_s, u"chain.vol1+1.par2"_s}));
  const RecoveryCheck check = found->check();
  EXPECT_EQ(statesOf(check, {u"p_0001.tsl"_s, u"p_0002.tsl"_s, u"p_0003.tsl"_s, u"p_0004.tsl"_s}),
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
  std::optional<ChainRecovery> found = ChainRecovery::find(*files, folder, u"p_0001.tsl"_s);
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
  std::optional<ChainRecovery> found = ChainRecovery::find(*files, temp.path(), u"p_0001.tsl"_s);
  ASSERT_TRUE(found);
  const RecoveryCheck check = found->check();
  EXPECT_FALSE(check.repairable());
  try {
    found->repair(check, false);
    FAIL() << "repaired three lost slices with one recovery slice";
  } catch (const RuntimeFailure& failure) {
    EXPECT_TRUE(failure.reason().contains(u"2 個のファイル (3 スライス)"_s))
        << failure.reason().toStdString();
    EXPECT_TRUE(failure.reason().contains(u"修復用のスライスは 1 個"_s));
  }
  EXPECT_EQ(listFolder(temp.path()), before);
}

// A failing disk at any step of a repair: the repair fails and the folder is as it was (the
// damaged file back under its name, no hidden file left), or it succeeds whole.
TEST(ChainRecovery, AFailureAtAnyStepOfARepairLeavesTheFolderAsItWas) {
  const QByteArray a = patternBytes(1000, 1), b = patternBytes(1000, 2), c = patternBytes(600, 3);
  const FileOp kinds[] = {FileOp::kOpen,  FileOp::kRead, FileOp::kWrite,  FileOp::kSeek,
                          FileOp::kChmod, FileOp::kStat, FileOp::kRename, FileOp::kClose,
                          FileOp::kFlush, FileOp::kLink, FileOp::kRemove};
  for (const bool unnamed : {true, false}) {
    for (const FileOp kind : kinds) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(fileOpName(kind)) + " #" + std::to_string(nth) +
                     (unnamed ? " unnamed" : " named"));
        TempFolder temp;
        temp.write(u"p_0002.tsl"_s, b);
        temp.write(u"p_0003.tsl"_s, c);
        writeSet(temp.path(), "chain", {{"p_0001.tsl", a}, {"p_0002.tsl", b}, {"p_0003.tsl", c}},
                 2);
        temp.write(u"p_0001.tsl"_s, b);  // damaged: another piece's bytes
        QFile::remove(temp.file(u"p_0003.tsl"_s));
        const QStringList before = listFolder(temp.path());

        FaultFileServices files;
        files.setUnnamedFiles(unnamed);
        std::optional<ChainRecovery> found =
            ChainRecovery::find(files, temp.path(), u"p_0001.tsl"_s);
        ASSERT_TRUE(found);
        const RecoveryCheck check = found->check();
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
          EXPECT_EQ(readFile(temp.file(u"p_0001.tsl"_s)), b);
          continue;
        }
        EXPECT_EQ(readFile(temp.file(u"p_0001.tsl"_s)), a);
        EXPECT_EQ(readFile(temp.file(u"p_0001.tsl.1"_s)), b);
        EXPECT_EQ(readFile(temp.file(u"p_0003.tsl"_s)), c);
        for (const QString& name : listFolder(temp.path())) EXPECT_FALSE(name.startsWith(u'.'));
        // The fault was never reached: every later one would not be either.
        if (files.count(kind) - seen < nth) break;
      }
    }
  }
}

}  // namespace
}  // namespace tesselon::chain
