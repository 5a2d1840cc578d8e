// Tests of the command line's piece-size bounds: fitting piece files to a limit, and the slips
// refused.
#include "split/piece_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/plan_fields.h"
#include "split/self_restoring_form.h"

using namespace tesselon;

namespace {

SplitPlan namesOf(std::int64_t fileLength, const std::string& baseName = "movie.avi",
                  const std::string& prefix = "file_", const std::string& extension = ".tsl") {
  SplitPlan plan;
  plan.fileLength = fileLength;
  plan.baseName = planfields::as<decltype(plan.baseName)>(baseName);
  plan.prefix = planfields::as<decltype(plan.prefix)>(prefix);
  plan.extension = planfields::as<decltype(plan.extension)>(extension);
  return plan;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

SplitPlan sized(SplitPlan plan, std::int64_t dataBytes) {
  plan.pieceBytes = dataBytes;
  plan.pieces = plan.fileLength / dataBytes;
  return plan;
}

// The definition itself, tried size by size from the limit down: the oracle for small cases.
std::int64_t largestFittingByTrial(const PieceForm& form, const SplitPlan& names,
                                   std::int64_t limit) {
  for (std::int64_t size = limit; size > 0; --size) {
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
    std::int64_t limit;
  };
  const Case cases[] = {
      {&chained, namesOf(10'000), 1'000},
      {&chained, namesOf(10'000, "a", "p", ""), 100},
      {&chained, namesOf(99'990), 30},   // 9,999 pieces of 10 bytes and the end piece
      {&chained, namesOf(100'000), 30},  // 10,000: the end piece's name gains a digit
      {&chained, namesOf(1'000'000), 35},
      {&chained, namesOf(50'000, "動画ファイル.avi", "分割_"), 300},
      {&chained, namesOf(50'000, "Ä.bin", "ü_"), 300},  // UTF-8: no Windows-31J reading
      {&chained, namesOf(7, "x"), 1'000},               // shorter than one piece of the limit
      {&raw, namesOf(10'000, "movie.avi"), 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.baseName + " " + std::to_string(c.names.fileLength) + " " +
                 std::to_string(c.limit));
    const std::int64_t size = piecelimits::dataSizeForFileLimit(*c.form, c.names, c.limit);
    EXPECT_EQ(size, largestFittingByTrial(*c.form, c.names, c.limit));
    ASSERT_GT(size, 0);
    const SplitPlan plan = sized(c.names, size);
    for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) {
      EXPECT_LE(c.form->header(plan, n).size() + plan.bytesOf(n), c.limit) << "piece " << n;
    }
  }
}

// FAT32's largest file, 4 GiB - 1: a first piece naming file_0002.tsl has a 20-byte header, so
// each full piece holds 4,294,967,275 bytes of data and its file is exactly the limit (where
// "--size 4294967295B" gave 4,294,967,315-byte files that FAT32 refuses).
TEST(PieceLimits, Fat32PiecesAreExactlyTheLargestFileFat32Holds) {
  const ChainedForm chained;
  // The name in either letter case, with white space around it (Unicode's too).
  for (const char* text :
       {"fat32", "FAT32", "Fat32", " fat32 ", "\tFAT32\n", "\u3000fat32\u00A0"}) {
    EXPECT_EQ(piecelimits::fileLimitBytes(text), 4'294'967'295) << text;
  }
  const SplitPlan names = namesOf(100'000'000'000);
  const std::int64_t size = piecelimits::dataSizeForFileLimit(chained, names, 4'294'967'295);
  EXPECT_EQ(size, 4'294'967'275);
  EXPECT_EQ(piecelimits::largestPieceFile(chained, sized(names, size)), 4'294'967'295);
  // A plain size reads as --size reads it; a limit that cannot hold a header and a byte gives 0.
  EXPECT_EQ(piecelimits::fileLimitBytes("1000B"), 1000);
  EXPECT_EQ(piecelimits::fileLimitBytes("2"), 2000);
  EXPECT_EQ(piecelimits::dataSizeForFileLimit(chained, namesOf(1000), 20), 0);
  for (const char* text : {"fat", "fat32x", "fat 32", "ｆａｔ32", "fat32\u200B"}) {
    EXPECT_THROW(piecelimits::fileLimitBytes(text), RuntimeFailure) << text;
  }
}

TEST(PieceLimits, SlipsAreToldWithWhatWasUnderstood) {
  // 1.5B on 25 MB rounds to 2-byte pieces: 12.5 million files.
  const std::optional<std::string> many = piecelimits::sizeRefusal(2, 25'000'000);
  ASSERT_TRUE(many);
  EXPECT_TRUE(holds(*many, "12,500,001 個")) << *many;
  EXPECT_TRUE(holds(*many, "2 バイト")) << *many;
  EXPECT_TRUE(holds(*many, "25,000,000 バイト")) << *many;
  EXPECT_TRUE(holds(*many, "1,000,000 個")) << *many;
  // A count of bytes typed as kilobytes: 5 TB pieces.
  const std::optional<std::string> huge = piecelimits::sizeRefusal(5'000'000'000'000, 1000);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(holds(*huge, "5,000,000,000,000 バイト")) << *huge;
  const std::optional<std::string> hundred = piecelimits::sizeRefusal(1, 100'000'000);
  ASSERT_TRUE(hundred);
  EXPECT_TRUE(holds(*hundred, "100,000,001 個")) << *hundred;
  // At the bounds themselves nothing is refused.
  EXPECT_FALSE(piecelimits::sizeRefusal(piecelimits::kLargestPiece, 1));
  EXPECT_FALSE(piecelimits::sizeRefusal(1, piecelimits::kMostPieceFiles - 1));
  EXPECT_TRUE(piecelimits::sizeRefusal(1, piecelimits::kMostPieceFiles));
}

}  // namespace
