// Tests of the command line's piece-size bounds: fitting piece files to a limit, and the slips
// refused.
#include "split/piece_limits.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

SplitPlan namesOf(qint64 fileLength, QString baseName = u"movie.avi"_s,
                  QString prefix = u"file_"_s, QString extension = u".tsl"_s) {
  SplitPlan plan;
  plan.fileLength = fileLength;
  plan.baseName = std::move(baseName).toStdString();
  plan.prefix = std::move(prefix).toStdString();
  plan.extension = std::move(extension).toStdString();
  return plan;
}

SplitPlan sized(SplitPlan plan, qint64 dataBytes) {
  plan.pieceBytes = dataBytes;
  plan.pieces = plan.fileLength / dataBytes;
  return plan;
}

// The definition itself, tried size by size from the limit down: the oracle for small cases.
qint64 largestFittingByTrial(const PieceForm& form, const SplitPlan& names, qint64 limit) {
  for (qint64 size = limit; size > 0; --size) {
    if (piecelimits::largestPieceFile(form, sized(names, size)) <= limit) return size;
  }
  return 0;
}

// Every piece file the chained form writes, measured from its real headers, fits the limit, and
// the size is the largest that does: across names of every length, Japanese names in either code
// page, and counts where the numbers gain a digit (9,999 to 10,000 pieces).
TEST(PieceLimits, TheDataSizeIsTheLargestWhosePieceFilesFitTheLimit) {
  const ChainedForm chained;
  const SelfRestoringForm raw;
  struct Case {
    const PieceForm* form;
    SplitPlan names;
    qint64 limit;
  };
  const Case cases[] = {
      {&chained, namesOf(10'000), 1'000},
      {&chained, namesOf(10'000, u"a"_s, u"p"_s, u""_s), 100},
      {&chained, namesOf(99'990), 30},  // 9,999 pieces of 10 bytes and the end piece
      {&chained, namesOf(100'000), 30},  // 10,000: the end piece's name gains a digit
      {&chained, namesOf(1'000'000), 35},
      {&chained, namesOf(50'000, u"動画ファイル.avi"_s, u"分割_"_s), 300},
      {&chained, namesOf(50'000, u"Ä.bin"_s, u"ü_"_s), 300},  // UTF-8: no Windows-31J reading
      {&chained, namesOf(7, u"x"_s), 1'000},  // shorter than one piece of the limit
      {&raw, namesOf(10'000, u"movie.avi"_s), 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.baseName + " " + std::to_string(c.names.fileLength) + " " +
                 std::to_string(c.limit));
    const qint64 size = piecelimits::dataSizeForFileLimit(*c.form, c.names, c.limit);
    EXPECT_EQ(size, largestFittingByTrial(*c.form, c.names, c.limit));
    ASSERT_GT(size, 0);
    const SplitPlan plan = sized(c.names, size);
    for (qint64 n = 1; n <= plan.pieces + 1; ++n) {
      EXPECT_LE(c.form->header(plan, n).size() + plan.bytesOf(n), c.limit) << "piece " << n;
    }
  }
}

// FAT32's largest file, 4 GiB - 1: a first piece naming file_0002.tsl has a 20-byte header, so
// each full piece holds 4,294,967,275 bytes of data and its file is exactly the limit (where
// "--size 4294967295B" gave 4,294,967,315-byte files that FAT32 refuses).
TEST(PieceLimits, Fat32PiecesAreExactlyTheLargestFileFat32Holds) {
  const ChainedForm chained;
  EXPECT_EQ(piecelimits::fileLimitBytes(u"fat32"_s), 4'294'967'295);
  EXPECT_EQ(piecelimits::fileLimitBytes(u"FAT32"_s), 4'294'967'295);
  const SplitPlan names = namesOf(100'000'000'000);
  const qint64 size = piecelimits::dataSizeForFileLimit(chained, names, 4'294'967'295);
  EXPECT_EQ(size, 4'294'967'275);
  EXPECT_EQ(piecelimits::largestPieceFile(chained, sized(names, size)), 4'294'967'295);
  // A plain size reads as --size reads it; a limit that cannot hold a header and a byte gives 0.
  EXPECT_EQ(piecelimits::fileLimitBytes(u"1000B"_s), 1000);
  EXPECT_EQ(piecelimits::fileLimitBytes(u"2"_s), 2000);
  EXPECT_EQ(piecelimits::dataSizeForFileLimit(chained, namesOf(1000), 20), 0);
  EXPECT_THROW(piecelimits::fileLimitBytes(u"fat"_s), RuntimeFailure);
}

TEST(PieceLimits, SlipsAreToldWithWhatWasUnderstood) {
  // 1.5B on 25 MB rounds to 2-byte pieces: 12.5 million files.
  const std::optional<QString> many = piecelimits::sizeRefusal(2, 25'000'000);
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->contains(u"12,500,001 個"_s)) << many->toStdString();
  EXPECT_TRUE(many->contains(u"2 バイト"_s)) << many->toStdString();
  // A count of bytes typed as kilobytes: 5 TB pieces.
  const std::optional<QString> huge = piecelimits::sizeRefusal(5'000'000'000'000, 1000);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(huge->contains(u"5,000,000,000,000 バイト"_s)) << huge->toStdString();
  // At the bounds themselves nothing is refused.
  EXPECT_FALSE(piecelimits::sizeRefusal(piecelimits::kLargestPiece, 1));
  EXPECT_FALSE(piecelimits::sizeRefusal(1, piecelimits::kMostPieceFiles - 1));
  EXPECT_TRUE(piecelimits::sizeRefusal(1, piecelimits::kMostPieceFiles));
}

}  // namespace
