// Tests of a whole chained split on real files: the pieces byte for byte, the edge cases of the
// piece count, and the refusals and failures that must leave the output folder as it was.
#include "split/split_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <atomic>
#include <map>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/piece_naming.h"
#include "split/self_restoring_form.h"
#include "tests/sanitizer.h"
#include "tests/support/case_names.h"
#include "tests/support/fault_file_services.h"
#include "tests/split_fixture.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// The names a split reports, as the folder listings of these tests hold them.
QStringList qtList(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list.append(QString::fromStdString(name));
  return list;
}

// Every file below `folder` (hidden ones and those in sub-folders included) with its content;
// folders appear with a final "/" and no content.
std::map<QString, QByteArray> snapshot(const QString& folder) {
  // A map keeps the entries sorted by name, so two snapshots compare equal whatever order the
  // folder is listed in.
  std::map<QString, QByteArray> all;
  // System also lists links whose target is gone, and without FollowSymlinks the iterator does not
  // go down into linked folders. The refusal case that links "via" back to the temporary folder
  // would otherwise walk in circles.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = it.next();
    // The extra 1 drops the separator, so names are relative to `folder`, as in
    // "tesselon/file_0001.tsl".
    QString name = path.mid(folder.size() + 1);
    // Links are tested before folders because isDir() follows a link: a link to a folder would be
    // recorded as a plain folder. Recording the target makes a replaced or redirected link show up
    // as a difference.
    if (it.fileInfo().isSymLink()) {
      all[name] = "link to " + QFile::encodeName(it.fileInfo().symLinkTarget());
    } else if (it.fileInfo().isDir()) {
      // The entry lets a comparison notice a folder that was made or removed even when it holds no
      // file.
      all[name + u"/"_s] = {};
    } else {
      all[name] = readFile(path);
    }
  }
  return all;
}

// A chain read back from its first piece, following the name fields as the joiner does.
struct Chain {
  // magics, files and dataSizes run in parallel, one entry per piece in chain order, with the end
  // piece last.
  QStringList magics;
  QStringList files;
  // Bytes after the header only: a file of 200020 bytes with a 20-byte header counts as 200000.
  QList<qint64> dataSizes;
  // The name field of the TSE piece, which is the source's name. It stays empty when the walk
  // stops before an end piece.
  QString endName;
  QByteArray data;
};

// Walks from piece to piece by the names in the headers and never lists the folder, so a surplus
// file goes unnoticed here and callers check the listing themselves. A piece too short for a
// header is reported as a test failure, and what was gathered so far is returned.
Chain follow(const QString& folder, const QString& firstName) {
  Chain chain;
  QString name = firstName;
  // The bound ends the walk when the name fields lead in a circle. It must stay above the longest
  // chain tested, which is 32771 pieces.
  for (int guard = 0; guard < 100000; ++guard) {
    QByteArray piece = readFile(folder + u"/"_s + name);
    // Three bytes of magic and four digits of length come before the name, so fewer than 7 bytes
    // cannot be a header.
    if (piece.size() < 7) {
      ADD_FAILURE() << "piece too short: " << name.toStdString();
      break;
    }
    // In "TSB0013file_0002.tsl" the digits give 13, the name takes bytes 7 to 19 and the data
    // starts at byte 20.
    int n = piece.mid(3, 4).toInt();
    // n is used as a count of bytes and the name is read as UTF-8, which suits ASCII names only.
    // The piece checked in OptionsOfTheNames with a kanji prefix has a length field smaller than
    // its name's byte count, so it cannot be followed this way.
    QString field = QString::fromUtf8(piece.mid(7, n));
    chain.magics.append(QString::fromLatin1(piece.left(3)));
    chain.files.append(name);
    chain.dataSizes.append(piece.size() - 7 - n);
    chain.data += piece.mid(7 + n);
    // In the end piece the field names the rebuilt file, not another piece, so it must not be
    // followed.
    if (piece.startsWith("TSE")) {
      chain.endName = field;
      break;
    }
    name = field;
  }
  return chain;
}

// Adds the chained form to the shared fixture. The parameterized suites below derive from it, so a
// change here reaches them as well.
class SplitRunTest : public SplitFixture {
 protected:
  ChainedForm form;
};

// The checksum file is sha256sum's own: `sha256sum -c` checks the fresh pieces of both forms,
// then the rebuilt file beside them, and fails on a damaged piece; without checksums there is
// none.
TEST_F(SplitRunTest, TheChecksumFileIsWhatSha256sumChecks) {
  // The loop below alternates splits, which may copy on worker threads, with child processes
  // running sha256sum, the mix this macro skips under the thread sanitizer.
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  // At 200 kB a piece, 450000 bytes give two full pieces and a remainder of 50000, three piece
  // files in all.
  const QByteArray source = patternBytes(450000, 21);
  const QString name = u"my movie.avi"_s;
  const QString path = temp.write(name, source);
  const ChainedForm chained;
  const SelfRestoringForm raw;
  for (const PieceForm* form : {static_cast<const PieceForm*>(&chained),
                                static_cast<const PieceForm*>(&raw)}) {
    // The second form must start without the copied source and the damaged piece that the first
    // round leaves behind.
    QDir(outputFolder()).removeRecursively();
    ASSERT_TRUE(runSplit(*files, settingsFor(path, u"200"_s), *form).split);
    const QString sums = name + u".sha256"_s;
    QByteArray out, err;
    // The checksum file also has a line for the source, which is not in the folder yet, hence
    // --ignore-missing. With --strict a badly formed line fails the run too, instead of only
    // giving a warning.
    EXPECT_EQ(runProgram(u"sha256sum"_s, {u"--strict"_s, u"-c"_s, u"--ignore-missing"_s, sums},
                         &out, &err, outputFolder()),
              0)
        << out.toStdString() << err.toStdString();
    EXPECT_EQ(out.count(": OK\n"), 3) << out.toStdString();
    ASSERT_TRUE(QFile::copy(path, outputFolder() + u"/"_s + name));  // as a rebuild leaves it
    EXPECT_EQ(runProgram(u"sha256sum"_s, {u"--strict"_s, u"-c"_s, sums}, &out, &err,
                         outputFolder()),
              0)
        << out.toStdString() << err.toStdString();
    // Three pieces and now the source too. Without --ignore-missing, every line has to find its
    // file.
    EXPECT_EQ(out.count(": OK\n"), 4) << out.toStdString();
    {
      // The inner block closes the file, and so writes out its buffer, before sha256sum reads it.
      QFile piece(outputFolder() + u"/file_0002.tsl"_s);
      ASSERT_TRUE(piece.open(QIODevice::ReadWrite));
      // In the chained form, offset 100 lies past the 20-byte header. One byte is overwritten in
      // place, so the length stays and only the digest can reveal the damage.
      ASSERT_TRUE(piece.seek(100));
      piece.write("!");
    }
    EXPECT_NE(runProgram(u"sha256sum"_s, {u"-c"_s, u"--ignore-missing"_s, sums}, &out, &err,
                         outputFolder()),
              0);
    EXPECT_TRUE(out.contains("file_0002.tsl: FAILED")) << out.toStdString();
  }
  QDir(outputFolder()).removeRecursively();
  SplitSettings unchecked = settingsFor(path, u"200"_s);
  unchecked.checksum = false;
  ASSERT_TRUE(runSplit(*files, unchecked, chained).split);
  EXPECT_EQ(listFolder(outputFolder()),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s}));
}

TEST_F(SplitRunTest, WorkedExampleByteForByte) {
  const QByteArray source = patternBytes(450000);
  const QString path = temp.write(u"movie.avi"_s, source);
  // Progress is called on the calling thread even when the copies run on workers, so the callback
  // fills this vector without a lock.
  std::vector<std::pair<qint64, qint64>> steps;
  SplitResult result = runSplit(*files, settingsFor(path), form, [&](qint64 done, qint64 total) {
    steps.emplace_back(done, total);
  });

  ASSERT_TRUE(result.split);
  EXPECT_EQ(result.plan.pieceBytes, 200000);
  EXPECT_EQ(result.plan.fileLength, 450000);
  // 450000 / 200000 gives 2 full pieces; the 50000 bytes left over go into file_0003.tsl, which
  // this count leaves out.
  EXPECT_EQ(result.plan.pieces, 2);
  EXPECT_EQ(result.plan.outputLocation, temp.path().toStdString());
  EXPECT_EQ(result.plan.outputFolder, outputFolder().toStdString());
  const QStringList names{u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                          u"movie.avi.sha256"_s};
  EXPECT_EQ(qtList(result.writtenFiles), names);
  EXPECT_EQ(listFolder(outputFolder()), names);  // nothing hidden left behind
  // The remainder piece brings no step, so the last call says 2 of 2 although three piece files
  // are written.
  EXPECT_EQ(steps, (std::vector<std::pair<qint64, qint64>>{{1, 2}, {2, 2}}));

  const QByteArray first = readFile(temp.file(u"tesselon/file_0001.tsl"_s));
  const QByteArray second = readFile(temp.file(u"tesselon/file_0002.tsl"_s));
  const QByteArray end = readFile(temp.file(u"tesselon/file_0003.tsl"_s));
  // 3 bytes of magic, 4 digits and the 13 bytes of "file_0002.tsl" make a 20-byte header in front
  // of 200000 bytes of data.
  EXPECT_EQ(first.size(), 200020);
  EXPECT_EQ(second.size(), 200020);
  // The end header carries "movie.avi", 9 bytes long, so it takes 16 bytes in front of the
  // remaining 50000.
  EXPECT_EQ(end.size(), 50016);
  EXPECT_EQ(first, "TSB0013file_0002.tsl" + source.mid(0, 200000));
  EXPECT_EQ(second, "TSL0013file_0003.tsl" + source.mid(200000, 200000));
  EXPECT_EQ(end, "TSE0009movie.avi" + source.mid(400000));
  EXPECT_EQ(first[20], source[0]);  // the 21st byte is the source's first
  EXPECT_EQ(readFile(path), source);
}

// One expected chain. magics and dataSizes need an entry for every piece, the end piece included,
// because the test derives the number of progress steps and of files from magics.size().
struct ShapeCase {
  qint64 length;
  QString sizeText;
  QStringList magics;
  QList<qint64> dataSizes;
};

class SplitShapeTest : public SplitRunTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SplitShapeTest, ChainRebuildsTheSourceWithOneEndPiece) {
  const ShapeCase& c = GetParam();
  const QByteArray source = patternBytes(c.length, 5);
  const QString path = temp.write(u"data.bin"_s, source);
  // Counts the calls instead of keeping the last `done`, so a step that is missing or reported
  // twice shows.
  qint64 steps = 0;
  SplitResult result =
      runSplit(*files, settingsFor(path, c.sizeText), form, [&](qint64, qint64) { ++steps; });
  ASSERT_TRUE(result.split);
  Chain chain = follow(outputFolder(), u"file_0001.tsl"_s);
  EXPECT_EQ(chain.magics, c.magics);
  EXPECT_EQ(chain.dataSizes, c.dataSizes);
  EXPECT_EQ(chain.endName, u"data.bin"_s);
  EXPECT_EQ(chain.data, source);
  EXPECT_EQ(steps, c.magics.size() - 1);  // one step per full piece, none for the end piece
  EXPECT_EQ(listFolder(outputFolder()).size(), c.magics.size() + 1) << "and the checksum file";
  if (c.dataSizes.last() == 0) {
    // An exact multiple ends with a bare end header.
    EXPECT_EQ(readFile(outputFolder() + u"/"_s + chain.files.last()),
              QByteArray("TSE0008data.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SplitShapeTest,
    ::testing::Values(
        // Exactly one piece long: the first piece names the end piece, which is a bare header.
        ShapeCase{200000, u"200"_s, {u"TSB"_s, u"TSE"_s}, {200000, 0}},
        // An exact multiple.
        ShapeCase{600000,
                  u"200"_s,
                  {u"TSB"_s, u"TSL"_s, u"TSL"_s, u"TSE"_s},
                  {200000, 200000, 200000, 0}},
        // One byte over.
        ShapeCase{200001, u"200"_s, {u"TSB"_s, u"TSE"_s}, {200000, 1}},
        // Three and a half pieces.
        ShapeCase{700000,
                  u"200"_s,
                  {u"TSB"_s, u"TSL"_s, u"TSL"_s, u"TSE"_s},
                  {200000, 200000, 200000, 100000}},
        // A fractional size.
        ShapeCase{1440 * 2 + 7, u"1.44"_s, {u"TSB"_s, u"TSL"_s, u"TSE"_s}, {1440, 1440, 7}},
        // Pieces larger than the copy chunk.
        ShapeCase{
            5'000'001, u"2500"_s, {u"TSB"_s, u"TSL"_s, u"TSE"_s}, {2'500'000, 2'500'000, 1}}),
    [](const auto& info) {
      // Test names in gtest may hold only letters, digits and underscores, and a size such as
      // "1.44" has a point, so it goes through caseName.
      return std::to_string(info.param.length) + "_bytes_by_" + caseName(info.param.sizeText);
    });

// 2'345'678 bytes at 100 kB give 23 full pieces and an end piece with 45'678 bytes. Both ways of
// copying must write the same files and report the same steps.
TEST_F(SplitRunTest, PiecesAreTheSameWhetherCopiedSideBySideOrOneByOne) {
  const QByteArray source = patternBytes(2'345'678, 14);
  const QString path = temp.write(u"movie.avi"_s, source);
  // Indexed by `one`: 0 holds the side-by-side result and 1 the one-by-one result.
  std::map<QString, QByteArray> results[2];
  for (int one : {0, 1}) {
    FaultFileServices counted;
    counted.setConcurrentCopies(one ? 1 : 0);
    std::vector<qint64> steps;
    ASSERT_TRUE(runSplit(counted, settingsFor(path, u"100"_s), form, [&](qint64 done, qint64) {
                  steps.push_back(done);
                }).split);
    // Worker copies may finish in any order, yet the steps must arrive as 1 to 23 without a gap.
    EXPECT_EQ(steps, (std::vector<qint64>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    results[one] = snapshot(outputFolder());
    // Without this, the second run could leave files of the first in place and the comparison
    // would prove nothing.
    QDir(outputFolder()).removeRecursively();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0].size(), 25u) << "24 pieces and the checksum file";
  EXPECT_EQ(results[0][u"file_0024.tsl"_s], "TSE0009movie.avi" + source.mid(2'300'000));
}

// The checksums come from the bytes as the workers write them: no piece file is read back,
// side by side or one by one, in both forms, and each line still holds its piece file's digest
// (an end piece of its header alone included, where the file is an exact multiple of pieces).
TEST_F(SplitRunTest, TheChecksumsComeFromTheWrittenBytesWithoutReadingAPieceBack) {
  const ChainedForm chained;
  const SelfRestoringForm raw;
  // Both lengths give 12 full pieces. The first leaves 34'567 bytes for the end piece, while the
  // second leaves none, so its end piece is a header alone.
  for (qint64 length : {qint64{1'234'567}, qint64{1'200'000}}) {
    const QByteArray source = patternBytes(length, 3);
    const QString path = temp.write(u"clip.bin"_s, source);
    for (const PieceForm* form : {static_cast<const PieceForm*>(&chained),
                                  static_cast<const PieceForm*>(&raw)}) {
      for (int one : {0, 1}) {
        SCOPED_TRACE(std::to_string(length) + (form == &chained ? " chained" : " raw") +
                     (one ? " one by one" : " side by side"));
        QDir(outputFolder()).removeRecursively();
        FaultFileServices counted;
        counted.setConcurrentCopies(one ? 1 : 0);
        // Atomic because the hook below may be called from several worker threads at once.
        std::atomic<int> pieceReads = 0;
        counted.before = [&](FileOp kind, const QString& p) {
          // Only reads below the output folder count. The source lies beside that folder, so the
          // reads that copy it pass uncounted.
          if (kind == FileOp::kRead && p.startsWith(outputFolder())) ++pieceReads;
        };
        ASSERT_TRUE(runSplit(counted, settingsFor(path, u"100"_s), *form).split);
        EXPECT_EQ(pieceReads, 0);
        const QByteArray sums = readFile(outputFolder() + u"/clip.bin.sha256"_s);
        const QStringList lines = QString::fromUtf8(sums).split(u'\n', Qt::SkipEmptyParts);
        // 12 full pieces, the end piece and the source make 14 lines: 12 + 2.
        ASSERT_EQ(lines.size(), length / 100'000 + 2);
        for (const QString& line : lines) {
          // A sha256sum line is 64 hex digits, two separator characters and then the name, which
          // therefore starts at index 66.
          const QString name = line.mid(66);
          // The source has a line but no copy in the output folder, so its digest is checked
          // against the bytes in memory.
          const QByteArray bytes =
              name == u"clip.bin"_s ? source : readFile(outputFolder() + u"/"_s + name);
          EXPECT_EQ(line.left(64).toLatin1(),
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
              << name.toStdString();
        }
      }
    }
  }
}

TEST_F(SplitRunTest, ShorterThanAPieceCreatesNothing) {
  // A piece is 200000 bytes here, so the lengths run from the empty file to one byte short of a
  // full piece.
  for (qint64 length : {0, 1, 150000, 199999}) {
    const QString path = temp.write(u"small.bin"_s, patternBytes(length));
    // Taken once the source is written. Since snapshots list folders, even an empty "tesselon"
    // folder left by the split would show as a difference.
    const auto before = snapshot(temp.path());
    qint64 steps = 0;
    SplitResult result =
        runSplit(*files, settingsFor(path), form, [&](qint64, qint64) { ++steps; });
    EXPECT_FALSE(result.split) << length;
    EXPECT_TRUE(result.writtenFiles.empty());
    // The plan still carries the measured length when nothing was split, so a caller can read it
    // from the result.
    EXPECT_EQ(result.plan.fileLength, length);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(snapshot(temp.path()), before) << length;
  }
}

TEST_F(SplitRunTest, MoreThan32767FullPiecesWithFiveDigitNumbers) {
  // Just past 32767, the largest signed 16-bit number, so a piece counter of that width would
  // overflow. One byte per piece keeps the source small.
  constexpr qint64 kPieces = 32770;
  const QByteArray source = patternBytes(kPieces, 9);
  const QString path = temp.write(u"movie.avi"_s, source);
  qint64 lastDone = 0;
  // 0.001 kB is a piece of one byte, which makes piece n hold exactly byte n - 1 of the source.
  SplitResult result = runSplit(*files, settingsFor(path, u"0.001"_s), form,
                                [&](qint64 done, qint64) { lastDone = done; });
  ASSERT_TRUE(result.split);
  EXPECT_EQ(result.plan.pieces, kPieces);
  EXPECT_EQ(lastDone, kPieces);
  EXPECT_EQ(listFolder(outputFolder()).size(), kPieces + 2) << "the pieces and the checksum file";

  // The number in the name widens from four digits to five at piece 10000, so the names come from
  // pieceFileName rather than from a fixed pattern.
  auto piece = [&](qint64 n) {
    return readFile(outputFolder() + u"/"_s + naming::pieceFileName(u"file_"_s, n, u".tsl"_s));
  };
  EXPECT_EQ(piece(1), "TSB0013file_0002.tsl" + source.mid(0, 1));
  EXPECT_EQ(piece(9998), "TSL0013file_9999.tsl" + source.mid(9997, 1));
  // From piece 9999 on the next number has five digits: the length field and the piece grow by one.
  EXPECT_EQ(piece(9999), "TSL0014file_10000.tsl" + source.mid(9998, 1));
  EXPECT_EQ(piece(32768), "TSL0014file_32769.tsl" + source.mid(32767, 1));
  EXPECT_EQ(piece(kPieces), "TSL0014file_32771.tsl" + source.mid(kPieces - 1, 1));
  // The length is an exact multiple of the piece size, so the end piece has no data after its
  // header.
  EXPECT_EQ(piece(kPieces + 1), QByteArray("TSE0009movie.avi"));

  Chain chain = follow(outputFolder(), u"file_0001.tsl"_s);
  EXPECT_EQ(chain.data, source);
  EXPECT_EQ(chain.magics.size(), kPieces + 1);
}

TEST_F(SplitRunTest, AStaleLongerPieceEndsUpExactlyTheNewPiece) {
  // Longer than the 200020 bytes of the new piece: if the old file were written over without being
  // cut, a tail of 'x' would remain behind the new data.
  temp.write(u"tesselon/file_0001.tsl"_s, QByteArray(1'000'000, 'x'));
  temp.write(u"tesselon/file_0003.tsl"_s, QByteArray(60000, 'y'));
  // Has a name of the set's pattern, but its number lies beyond the three new pieces and its
  // content is no piece. The name alone must not be enough for the split to remove it.
  temp.write(u"tesselon/file_0007.tsl"_s, "from another split");
  temp.write(u"tesselon/notes.txt"_s, "keep me");
  const QByteArray source = patternBytes(450000, 2);
  const QString path = temp.write(u"movie.avi"_s, source);

  ASSERT_TRUE(runSplit(*files, settingsFor(path), form).split);
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_s)),
            "TSB0013file_0002.tsl" + source.left(200000));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0003.tsl"_s)),
            "TSE0009movie.avi" + source.mid(400000));
  // What is not a piece of this split stays as it was.
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0007.tsl"_s)), QByteArray("from another split"));
  EXPECT_EQ(readFile(temp.file(u"tesselon/notes.txt"_s)), QByteArray("keep me"));
  EXPECT_EQ(listFolder(outputFolder()),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"file_0007.tsl"_s, u"movie.avi.sha256"_s, u"notes.txt"_s}));
}

TEST_F(SplitRunTest, APieceNeverWritesThroughAPlantedLink) {
  const QString victim = temp.write(u"victim.txt"_s, "precious");
  QDir().mkpath(outputFolder());
  // The link stands where the second piece goes. Opening that name for writing would follow it and
  // overwrite victim.txt.
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                      QFile::encodeName(temp.file(u"tesselon/file_0002.tsl"_s)).constData()),
            0);
  const QByteArray source = patternBytes(450000, 4);
  ASSERT_TRUE(runSplit(*files, settingsFor(temp.write(u"movie.avi"_s, source)), form).split);
  EXPECT_EQ(readFile(victim), QByteArray("precious"));
  // The name itself must have been replaced by an ordinary file, so that reading the chain below
  // does not go through the link either.
  EXPECT_FALSE(QFileInfo(temp.file(u"tesselon/file_0002.tsl"_s)).isSymLink());
  EXPECT_EQ(follow(outputFolder(), u"file_0001.tsl"_s).data, source);
}

TEST_F(SplitRunTest, OptionsOfTheNames) {
  // 0.01 kB is 10 bytes, so 25 bytes give pieces of 10, 10 and 5.
  const QByteArray source = patternBytes(25, 6);
  SplitSettings s = settingsFor(temp.write(u"a.b"_s, source), u"0.01"_s);
  s.prefix = QString().toStdString();
  s.extension = QString().toStdString();
  s.outputLocation = (temp.path() + u"/"_s).toStdString();  // one final separator is trimmed
  SplitResult result = runSplit(*files, s, form);
  ASSERT_TRUE(result.split);
  EXPECT_EQ(result.plan.outputLocation, temp.path().toStdString());
  EXPECT_EQ(listFolder(outputFolder()),
            QStringList({u"0001"_s, u"0002"_s, u"0003"_s, u"a.b.sha256"_s}));
  // With no prefix and no extension the next piece is called just "0002", so its length field is
  // 0004 and the header has 11 bytes.
  EXPECT_EQ(readFile(temp.file(u"tesselon/0001"_s)), "TSB00040002" + source.left(10));
  EXPECT_EQ(readFile(temp.file(u"tesselon/0003"_s)), "TSE0003a.b" + source.mid(20));

  s.prefix = (u"部分"_s).toStdString();
  s.extension = (u"tsl"_s).toStdString();
  // Trimming leaves the path with one separator, and the folder name is joined with another. The
  // doubled separator still leads to the same folder, so the piece is found below under the usual
  // path.
  s.outputLocation = (temp.path() + u"//"_s).toStdString();  // only one of two separators goes
  result = runSplit(*files, s, form);
  EXPECT_EQ(result.plan.outputLocation, (temp.path() + u"/"_s).toStdString());
  // The length field counts characters, 2 + 4 + 3 = 9, while the name takes 11 bytes because each
  // of the two kanji is stored in two. The literal is broken after \xAA because the digits that
  // follow would otherwise be read as part of the hex escape.
  EXPECT_EQ(readFile(temp.file(u"tesselon/部分0001tsl"_s)),
            "TSB0009" + QByteArray("\x95\x94\x95\xAA" "0002tsl") + source.left(10));
}

TEST_F(SplitRunTest, ASourceInTheOutputFolderUnderAnotherNameIsSplit) {
  const QByteArray source = patternBytes(450000, 8);
  // Lies in the folder the split commits into, but under a name that no file of the new set takes,
  // so it is neither refused nor replaced.
  const QString path = temp.write(u"tesselon/movie.avi"_s, source);
  ASSERT_TRUE(runSplit(*files, settingsFor(path), form).split);
  EXPECT_EQ(readFile(path), source);
  EXPECT_EQ(follow(outputFolder(), u"file_0001.tsl"_s).data, source);
}

TEST_F(SplitRunTest, AHardLinkOfTheSourceUnderAPieceNameLosesNothing) {
  // Each piece replaces the name, never the file behind it: the source keeps its bytes.
  const QByteArray source = patternBytes(450000, 10);
  const QString path = temp.write(u"movie.avi"_s, source);
  QDir().mkpath(outputFolder());
  // Both names now lead to the same data on disk, so writing into file_0002.tsl directly would
  // change the source while it is being copied.
  ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(temp.file(u"tesselon/file_0002.tsl"_s)).constData()),
            0);
  ASSERT_TRUE(runSplit(*files, settingsFor(path), form).split);
  EXPECT_EQ(readFile(path), source);
  EXPECT_EQ(follow(outputFolder(), u"file_0001.tsl"_s).data, source);
}

// A setting that the split must refuse before it writes anything.
struct RefusalCase {
  // Shown when the case fails and also turned into the test's name, so it has to stay distinct
  // once punctuation and spaces become underscores.
  const char* what;
  // Runs before the snapshot is taken, so the files and links it makes belong to the state that
  // must be preserved.
  std::function<void(SplitSettings&, const TempFolder&)> change;
};

class SplitRefusalTest : public SplitRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SplitRefusalTest, RefusesAndLeavesEverythingAsItWas) {
  // Gives a refused split something to damage, and makes the "tesselon" folder that the "source is
  // a folder" case points at.
  temp.write(u"tesselon/file_0001.tsl"_s, "stale piece");
  const QString path = temp.write(u"movie.avi"_s, patternBytes(450000));
  temp.write(u"plain"_s, "a file, not a folder");
  SplitSettings s = settingsFor(path);
  GetParam().change(s, temp);
  const auto before = snapshot(temp.path());
  try {
    runSplit(*files, s, form);
    // Records the failure without leaving the test, so the folder is still compared below.
    ADD_FAILURE() << "accepted: " << GetParam().what;
  } catch (const RuntimeFailure& failure) {
    EXPECT_FALSE(QString::fromStdString(failure.message()).isEmpty());
  }
  EXPECT_EQ(snapshot(temp.path()), before) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SplitRefusalTest,
    ::testing::
        Values(RefusalCase{"size 0",
                           [](SplitSettings& s, const TempFolder&) { s.sizeText = "0"; }},
               RefusalCase{"negative size",
                           [](SplitSettings& s, const TempFolder&) { s.sizeText = "-200"; }},
               RefusalCase{"size not a number",
                           [](SplitSettings& s, const TempFolder&) { s.sizeText = "abc"; }},
               RefusalCase{"empty size",
                           [](SplitSettings& s, const TempFolder&) { s.sizeText = std::string(); }},
               RefusalCase{"size too large",
                           [](SplitSettings& s, const TempFolder&) { s.sizeText = "1e16"; }},
               RefusalCase{"no file",
                           [](SplitSettings& s, const TempFolder&) {
                             s.source.clear();
                             s.baseName.clear();
                           }},
               RefusalCase{"missing source",
                           [](SplitSettings& s, const TempFolder& t) {
                             s.source = t.file(u"gone.avi"_s).toStdString();
                           }},
               RefusalCase{"source is a folder",
                           [](SplitSettings& s, const TempFolder& t) {
                             s.source = t.file(u"tesselon"_s).toStdString();
                           }},
               RefusalCase{"no output location",
                           [](SplitSettings& s, const TempFolder&) { s.outputLocation.clear(); }},
               RefusalCase{"output location missing",
                           [](SplitSettings& s, const TempFolder& t) {
                             // The split makes only the "tesselon" folder; the location above it
                             // has to exist already.
                             s.outputLocation = t.file(u"none"_s).toStdString();
                           }},
               RefusalCase{"output location is a file",
                           [](SplitSettings& s, const TempFolder& t) {
                             s.outputLocation = t.file(u"plain"_s).toStdString();
                           }},
               RefusalCase{"tesselon is a file",
                           [](SplitSettings& s, const TempFolder& t) {
                             s.outputLocation = t.file(u"other"_s).toStdString();
                             t.write(u"other/tesselon"_s, "a file named like the folder");
                           }},
               RefusalCase{
                   "unwritable output location",
                   [](SplitSettings& s, const TempFolder&) { s.outputLocation = "/proc"; }},
               RefusalCase{"separator in the prefix",
                           [](SplitSettings& s, const TempFolder&) { s.prefix = "../x"; }},
               RefusalCase{"control character in the extension",
                           [](SplitSettings& s, const TempFolder&) { s.extension = ".t\nsl"; }},
               RefusalCase{"source under a piece name",
                           [](SplitSettings& s, const TempFolder& t) {
                             // 450000 bytes make file_0001 to file_0003, so the second piece would
                             // land on the source. baseName stays "movie.avi", so the clash can be
                             // seen only from the path.
                             s.source = t.write(u"tesselon/file_0002.tsl"_s, patternBytes(450000)).toStdString();
                           }},
               RefusalCase{"source under the end piece's name",
                           [](SplitSettings& s, const TempFolder& t) {
                             // The remainder piece has number pieces + 1 = 3, so a check that
                             // covers the full pieces only would miss this clash.
                             s.source = t.write(u"tesselon/file_0003.tsl"_s, patternBytes(450000)).toStdString();
                           }},
               RefusalCase{"source under a piece name, output location through a link",
                           [](SplitSettings& s, const TempFolder& t) {
                             s.source = t.write(u"tesselon/file_0002.tsl"_s, patternBytes(450000)).toStdString();
                             // "via" leads back to the temporary folder, so the source and the
                             // second piece are one file under two different paths. Comparing the
                             // path texts would not find the clash.
                             QFile::link(t.path(), t.file(u"via"_s));
                             s.outputLocation = t.file(u"via"_s).toStdString();
                           }},
               RefusalCase{"source is a link to a piece name",
                           [](SplitSettings& s, const TempFolder& t) {
                             t.write(u"tesselon/file_0002.tsl"_s, patternBytes(450000));
                             QFile::link(t.file(u"tesselon/file_0002.tsl"_s),
                                         t.file(u"link.avi"_s));
                             // The source's own path looks harmless; only following the link shows
                             // that it is the file a piece would replace.
                             s.source = t.file(u"link.avi"_s).toStdString();
                             s.baseName = "link.avi";
                           }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      std::string name;
      // gtest takes only letters, digits and underscores in a name. The cast is needed because
      // isalnum is undefined for negative char values.
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST_F(SplitRunTest, AnUnwritableOutputFolderIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "the permission bits do not hold back root";
  temp.write(u"tesselon/file_0001.tsl"_s, "stale piece");
  const QString path = temp.write(u"movie.avi"_s, patternBytes(450000));
  // Reading and entering stay allowed so that the snapshots can still see the content; only making
  // or replacing names is held back.
  QFile::setPermissions(outputFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const auto before = snapshot(temp.path());
  EXPECT_THROW(runSplit(*files, settingsFor(path), form), RuntimeFailure);
  EXPECT_EQ(snapshot(temp.path()), before);
  // Gives the write permission back so that the temporary folder can be cleared away. It is
  // reached even when a check above fails, since the EXPECT macros do not leave the test.
  QFile::setPermissions(outputFolder(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SplitRunTest, ASourceThatChangesLengthBeforeItIsOpenedIsRefused) {
  const QString path = temp.write(u"movie.avi"_s, patternBytes(450000));
  temp.write(u"tesselon/file_0001.tsl"_s, "stale piece");
  FaultFileServices faulty;
  faulty.before = [&](FileOp kind, const QString& p) {
    // The source's length is first taken by name, before this open, so the file grows from 450000
    // to 450004 bytes between the two looks at it. The hook writes through QFile, which does not
    // pass through the file services and so does not trigger it again.
    if (kind == FileOp::kOpen && p == path) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write("more");
    }
  };
  const auto before = [&] {
    auto s = snapshot(temp.path());
    // The only difference allowed is the hook's own change. It is added once, so the split has to
    // give up after a single opening of the source.
    s[u"movie.avi"_s] += "more";
    return s;
  }();
  EXPECT_THROW(runSplit(faulty, settingsFor(path), form), RuntimeFailure);
  EXPECT_EQ(snapshot(temp.path()), before);
}

// Fails the nth operation of a kind during a split into a folder that holds stale pieces, for
// every n that the split reaches, and checks that the folder ends as it was each time.
class SplitFailureTest : public SplitRunTest, public ::testing::WithParamInterface<FileOp> {
 protected:
  // Puts the stale pieces and the source in place, as every round starts.
  void setUpFolder() {
    // An earlier round may have succeeded and left a complete new set here.
    QDir(outputFolder()).removeRecursively();
    // The source of 700000 bytes makes three full pieces and an end piece, so the stale files
    // stand under the first and the last name of the new set, and a failure in between must bring
    // both back.
    temp.write(u"tesselon/file_0001.tsl"_s, QByteArray(300000, 'o'));
    temp.write(u"tesselon/file_0004.tsl"_s, "stale end piece");
    temp.write(u"tesselon/other.txt"_s, "unrelated");
    source = temp.write(u"movie.avi"_s, patternBytes(700000, 12));
  }
  QString source;
};

TEST_P(SplitFailureTest, AFailedSplitLeavesTheFolderAsItWas) {
  const std::string operation = fileOpName(GetParam());
  setUpFolder();
  // Holds for every round, because setUpFolder writes the same bytes each time.
  const auto before = snapshot(temp.path());
  int failures = 0;
  // n rises until the split no longer reaches an nth operation of this kind; the break below then
  // ends the loop, and 100 is only an upper bound.
  for (int n = 1; n < 100; ++n) {
    FaultFileServices faulty;
    faulty.fail({.kind = GetParam(), .nth = n, .reason = u"injected failure"_s});
    bool split = false;
    try {
      split = runSplit(faulty, settingsFor(source), form).split;
    } catch (const RuntimeFailure& failure) {
      // The user must be told of the injected failure, not of some later one met while the split
      // undoes its work.
      EXPECT_EQ(QString::fromStdString(failure.reason()), u"injected failure"_s);
    }
    if (!faulty.injected()) {
      // n is beyond the operations of this kind that a split makes: this one went through.
      EXPECT_TRUE(split);
      EXPECT_EQ(follow(outputFolder(), u"file_0001.tsl"_s).data, readFile(source));
      break;
    }
    if (split) {
      // The failure hit a step that has a way round it (a rename over a taken name).
      EXPECT_EQ(follow(outputFolder(), u"file_0001.tsl"_s).data, readFile(source));
      // The folder now holds the new set, so the stale one has to be put back before the next
      // comparison with `before`.
      setUpFolder();
      continue;
    }
    // No fresh setup follows a failed split: the next round starts from what this one left, which
    // the check below requires to be unchanged.
    ++failures;
    EXPECT_EQ(snapshot(temp.path()), before) << operation << " #" << n;
  }
  // Without this the test would pass even if no injected failure ever stopped a split, and the
  // comparison with `before` would never have run.
  EXPECT_GT(failures, 0) << "no " << operation << " failure stopped the split";
}

// A split reads only in its copies (each reads its source), so failing the nth read fails the
// nth copy; a stat is the source's length, taken by name and again once it is open.
INSTANTIATE_TEST_SUITE_P(Operations, SplitFailureTest,
                         ::testing::Values(FileOp::kStat, FileOp::kOpen, FileOp::kWrite,
                                           FileOp::kRead, FileOp::kClose, FileOp::kRename),
                         [](const auto& info) { return std::string(fileOpName(info.param)); });

TEST_F(SplitRunTest, AFailedSplitIntoANewFolderLeavesItEmpty) {
  const QString path = temp.write(u"movie.avi"_s, patternBytes(450000));
  FaultFileServices faulty;
  faulty.fail({FileOp::kRead, 2});  // the second copy out of the source
  EXPECT_THROW(runSplit(faulty, settingsFor(path), form), RuntimeFailure);
  // Asks only that no piece or staged file is left in the listing. That a folder made by the
  // failed run goes as well is checked in the SplitRunFolder test.
  EXPECT_TRUE(listFolder(outputFolder()).isEmpty());
  EXPECT_EQ(readFile(path), patternBytes(450000));
}

}  // namespace
