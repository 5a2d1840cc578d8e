// Tests of the split of a stream, on real files: the set it writes is the one a split of a file
// of the same bytes writes, however the bytes come; and what fails (the stream, the disk, a stop
// asked for, too many pieces) leaves the folder as it was.
#include "split/stream_split.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/folder_snapshot.h"
#include "tests/support/fault_file_services.h"
#include "tests/support/memory_input_stream.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Every file below `folder` by name, with its bytes.
std::map<QString, QByteArray> filesIn(const QString& folder) {
  std::map<QString, QByteArray> files;
  for (const QString& name : listFolder(folder)) files[name] = readFile(folder + u'/' + name);
  return files;
}

// The names of the map, for messages.
QStringList namesOf(const std::map<QString, QByteArray>& files) {
  QStringList names;
  for (const auto& [name, bytes] : files) names.append(name);
  return names;
}

struct StreamCase {
  const char* label;
  qint64 length;
  const char* baseName;
  bool selfRestoring;
  bool recovery;
  const char* sizeText = "1";  // kilobytes
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }

class StreamSplitSameSet : public ::testing::TestWithParam<StreamCase> {};

// The split of a file of the same bytes is the reference: the command line's, where a file
// shorter than one piece is split into pieces of its own length.
TEST_P(StreamSplitSameSet, WritesWhatASplitOfAFileOfTheSameBytesWrites) {
  const StreamCase& c = GetParam();
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  TempFolder temp;
  const QByteArray bytes = patternBytes(c.length, 5);
  const ChainedForm chained;
  const SelfRestoringForm selfRestoring;
  const PieceForm& form = c.selfRestoring ? static_cast<const PieceForm&>(selfRestoring) : chained;
  SplitSettings settings;
  settings.baseName = QString::fromUtf8(c.baseName).toStdString();
  settings.sizeText = QString::fromUtf8(c.sizeText).toStdString();
  if (c.recovery) settings.recovery = recoveryAmountFromText("20%");

  SplitSettings fromFile = settings;
  fromFile.source = temp.write(u"in/"_s + QString::fromStdString(settings.baseName), bytes).toStdString();
  fromFile.outputLocation = temp.file(u"file"_s).toStdString();
  const qint64 pieceBytes = qint64(QString::fromUtf8(c.sizeText).toDouble() * 1000 + 0.5);
  if (c.length < pieceBytes) fromFile.sizeText = QString::number(c.length / 1000.0, 'f', 3).toStdString();
  QDir().mkpath(QString::fromStdString(fromFile.outputLocation));
  const SplitResult fileResult = runSplit(*files, fromFile, form);
  ASSERT_TRUE(fileResult.split);

  SplitSettings fromStream = settings;
  fromStream.outputLocation = temp.file(u"stream"_s).toStdString();
  QDir().mkpath(QString::fromStdString(fromStream.outputLocation));
  // A few bytes at a time, and now and then nothing, as a pipe and a signal give them.
  MemoryInputStream input(bytes, {.mostPerRead = 777, .emptyEvery = 5});
  qint64 lastRead = -1, lastFull = -1;
  const SplitResult streamResult =
      runStreamSplit(*files, fromStream, form, input, [&](qint64 read, qint64 full) {
        EXPECT_GE(read, lastRead);
        EXPECT_GE(full, lastFull);
        lastRead = read;
        lastFull = full;
      });
  EXPECT_TRUE(streamResult.split);
  EXPECT_EQ(lastRead, c.length);
  EXPECT_EQ(streamResult.plan.pieces, fileResult.plan.pieces);
  EXPECT_EQ(streamResult.plan.fileLength, c.length);
  EXPECT_EQ(streamResult.writtenFiles, fileResult.writtenFiles);
  EXPECT_EQ(streamResult.checksumName, fileResult.checksumName);
  EXPECT_EQ(streamResult.recoveryNames, fileResult.recoveryNames);

  const auto expected = filesIn(temp.file(u"file/tesselon"_s));
  const auto got = filesIn(temp.file(u"stream/tesselon"_s));
  ASSERT_EQ(namesOf(got), namesOf(expected));
  for (const auto& [name, content] : expected) {
    EXPECT_TRUE(got.at(name) == content) << name.toStdString() << ": " << got.at(name).size()
                                         << " bytes, " << content.size() << " expected";
  }
  if (c.recovery) {
    EXPECT_FALSE(streamResult.recoveryNames.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, StreamSplitSameSet,
    ::testing::Values(
        StreamCase{"OneByte", 1, "movie.avi", false, false},
        StreamCase{"ShorterThanAPiece", 999, "movie.avi", false, true},
        StreamCase{"ExactlyOnePiece", 1000, "movie.avi", false, false},
        StreamCase{"OneByteMore", 1001, "movie.avi", false, true},
        StreamCase{"ThreeAndAHalf", 3500, "movie.avi", false, true},
        StreamCase{"ExactMultiple", 3000, "movie.avi", false, true},
        // The end header shorter than a full one: the end piece's data moves to the front.
        StreamCase{"ShortNameMovesTheEndDataForward", 3500, "a", false, false},
        // Longer: the data moves back, past the stream's chunk, so the moving goes by chunks.
        StreamCase{"LongNameMovesTheEndDataBack", 2'500'000,
                   "a-rather-long-name-for-the-original-file.tar.gz", false, true, "1000"},
        StreamCase{"JapaneseName", 3500, "動画ファイル.avi", false, true},
        // From piece 9999 on the next numbers have five digits, and the headers one byte more.
        StreamCase{"FiveDigitNumbers", 30'002, "movie.avi", false, false, "0.003"},
        StreamCase{"SelfRestoring", 3500, "movie.avi", true, true},
        StreamCase{"SelfRestoringShort", 10, "movie.avi", true, false},
        StreamCase{"SelfRestoringExactMultiple", 2000, "movie.avi", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the file system holds no file without a name (FAT32, exFAT), the pieces are staged under
// hidden names of the run's own: the set is the same, and nothing hidden stays.
TEST(StreamSplitNamedStaging, GivesTheSameSetAndLeavesNothingHidden) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(3'500, 8);
  const ChainedForm chained;
  std::map<QString, QByteArray> sets[2];
  for (int unnamed = 0; unnamed < 2; ++unnamed) {
    auto files = std::make_unique<FaultFileServices>();
    files->setUnnamedFiles(unnamed == 1);
    SplitSettings s;
    s.baseName = (u"a"_s).toStdString();  // the end header is shorter than the others: its data moves
    s.sizeText = (u"1"_s).toStdString();
    s.recovery = recoveryAmountFromText("2");
    s.outputLocation = temp.file(QString::number(unnamed)).toStdString();
    QDir().mkpath(QString::fromStdString(s.outputLocation));
    MemoryInputStream input(bytes, {.mostPerRead = 500});
    runStreamSplit(*files, s, chained, input);
    sets[unnamed] = filesIn(QString::fromStdString(s.outputLocation) + u"/tesselon"_s);
    EXPECT_EQ(files->openFiles(), 0);
  }
  EXPECT_EQ(namesOf(sets[0]), namesOf(sets[1]));
  EXPECT_TRUE(sets[0] == sets[1]);
  EXPECT_TRUE(sets[0].count(u"a.sha256"_s) && sets[0].count(u"a.par2"_s))
      << namesOf(sets[0]).join(u' ').toStdString();
  for (const auto& [name, bytes] : sets[0])
    EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
  EXPECT_EQ(sets[0][u"file_0004.tsl"_s], "TSE0001a" + bytes.mid(3'000));
}

class StreamSplitFailure : public ::testing::Test {
 protected:
  TempFolder temp;
  ChainedForm chained;

  // An earlier set and a file of the user's stand in the folder before each run.
  void SetUp() override {
    temp.write(u"tesselon/file_0001.tsl"_s, "an earlier piece");
    temp.write(u"tesselon/notes.txt"_s, "the user's own");
  }

  SplitSettings settings() const {
    SplitSettings s;
    s.baseName = (u"dir.tar"_s).toStdString();
    s.sizeText = (u"1"_s).toStdString();
    s.outputLocation = temp.path().toStdString();
    return s;
  }

  // The run fails with a RuntimeFailure, which is returned; the folder holds what it held.
  RuntimeFailure failsLeavingTheFolder(FileServices& files, const SplitSettings& s,
                                       InputStream& input, const StreamProgress& progress = {}) {
    const FolderSnapshot before = takeSnapshot(temp.path());
    try {
      runStreamSplit(files, s, chained, input, progress);
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(temp.path()), false), QStringList());
      return failure;
    }
    ADD_FAILURE() << "the split did not fail";
    return RuntimeFailure(u"none"_s, {}, u"none"_s);
  }
};

TEST_F(StreamSplitFailure, AnEmptyStreamIsRefused) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  MemoryInputStream input({});
  const RuntimeFailure failure = failsLeavingTheFolder(*files, settings(), input);
  EXPECT_EQ(QString::fromStdString(failure.path()), u"標準入力"_s);
  EXPECT_EQ(QString::fromStdString(failure.reason()), u"空です。分割するデータがありません。"_s);
}

TEST_F(StreamSplitFailure, AnEmptyStreamLeavesNoFolderBehindEither) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  TempFolder elsewhere;
  SplitSettings s = settings();
  s.outputLocation = elsewhere.path().toStdString();
  MemoryInputStream input({});
  EXPECT_THROW(runStreamSplit(*files, s, chained, input), RuntimeFailure);
  EXPECT_EQ(listFolder(elsewhere.path()), QStringList());
}

TEST_F(StreamSplitFailure, AReadThatFailsMidwayLeavesNothing) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  MemoryInputStream input(patternBytes(10'000), {.mostPerRead = 300, .failAt = 5'500});
  const RuntimeFailure failure = failsLeavingTheFolder(*files, settings(), input);
  EXPECT_EQ(QString::fromStdString(failure.path()), u"標準入力"_s);
  EXPECT_EQ(failure.error(), EIO);
}

TEST_F(StreamSplitFailure, AStopAskedForMidwayLeavesNothing) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  MemoryInputStream input(patternBytes(10'000), {.mostPerRead = 300});
  const RuntimeFailure failure =
      failsLeavingTheFolder(*files, settings(), input, [](qint64 read, qint64) {
        if (read > 4'000) throw RuntimeFailure(u"split"_s, {}, u"stopped"_s);
      });
  EXPECT_EQ(QString::fromStdString(failure.reason()), u"stopped"_s);
  EXPECT_LT(input.bytesHandedOut(), 10'000);
}

TEST_F(StreamSplitFailure, AFullDiskLeavesNothing) {
  auto files = std::make_unique<FaultFileServices>();
  files->fillDiskAfter(4'321);
  MemoryInputStream input(patternBytes(10'000));
  const RuntimeFailure failure = failsLeavingTheFolder(*files, settings(), input);
  EXPECT_EQ(failure.kind(), FailureKind::kNoSpace);
  EXPECT_EQ(files->openFiles(), 0);
}

// Every operation of a fault-free run, made to fail in turn: the folder stays as it was.
TEST_F(StreamSplitFailure, AnyFailingOperationLeavesNothing) {
  const QByteArray bytes = patternBytes(3'500, 2);
  SplitSettings s = settings();
  s.recovery = recoveryAmountFromText("1");
  std::map<FileOp, int> counts;
  {
    auto files = std::make_unique<FaultFileServices>();
    TempFolder scratch;
    scratch.write(u"tesselon/file_0001.tsl"_s, "an earlier piece");
    SplitSettings dry = s;
    dry.outputLocation = scratch.path().toStdString();
    MemoryInputStream input(bytes);
    runStreamSplit(*files, dry, chained, input);
    for (FileOp op : kAllFileOps) counts[op] = files->count(op);
  }
  int failed = 0;
  for (const auto& [op, count] : counts) {
    for (int nth = 1; nth <= count; ++nth) {
      TempFolder scene;
      scene.write(u"tesselon/file_0001.tsl"_s, "an earlier piece");
      SplitSettings run = s;
      run.outputLocation = scene.path().toStdString();
      const FolderSnapshot before = takeSnapshot(scene.path());
      auto files = std::make_unique<FaultFileServices>();
      files->fail({op, nth});
      MemoryInputStream input(bytes);
      try {
        runStreamSplit(*files, run, chained, input);
        // Only a clean-up step may fail without failing the run; the set is then whole.
        EXPECT_EQ(readFile(scene.file(u"tesselon/file_0002.tsl"_s)).size(), 1020);
      } catch (const RuntimeFailure&) {
        ++failed;
        EXPECT_EQ(snapshotDifferences(before, takeSnapshot(scene.path()), false), QStringList())
            << fileOpName(op) << " #" << nth;
      }
      EXPECT_EQ(files->openFiles(), 0) << fileOpName(op) << " #" << nth;
    }
  }
  EXPECT_GT(failed, 20);
}

// With recovery files the set holds at most their limit of pieces: the split stops as soon as
// the stream goes beyond it, without reading it all.
TEST_F(StreamSplitFailure, TooManyPiecesStopAsSoonAsSeen) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings s = settings();
  s.sizeText = (u"0.001"_s).toStdString();  // one byte a piece
  s.checksum = false;
  s.recovery = recoveryAmountFromText("1");
  EndlessInputStream input;
  const FolderSnapshot before = takeSnapshot(temp.path());
  try {
    runStreamSplit(*files, s, chained, input);
    ADD_FAILURE() << "the split did not fail";
  } catch (const RuntimeFailure& failure) {
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"32752 個を超える"_s))
        << failure.reason();
  }
  EXPECT_LE(input.bytesHandedOut(), 32'752 + 1);
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(temp.path()), false), QStringList());
}

TEST_F(StreamSplitFailure, ANameTheJoinWouldRefuseIsRefusedBeforeAnyByteIsRead) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings s = settings();
  s.baseName = (u"a/b"_s).toStdString();
  MemoryInputStream input(patternBytes(100));
  failsLeavingTheFolder(*files, s, input);
  EXPECT_EQ(input.bytesHandedOut(), 0);
}

}  // namespace
