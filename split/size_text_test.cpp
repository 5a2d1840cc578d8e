// Tests of the piece size text: the numeric-literal reading and the refusal of unusable sizes.
#include "split/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "tests/support/case_names.h"
#include "tests/support/language_kept.h"
#include "words/translation.h"

using namespace tesselon;

namespace {

struct SizeCase {
  std::string text;
  double number;       // what readNumber gives
  std::int64_t bytes;  // what pieceBytes gives; 0 when it refuses the text
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, ReadsTheNumberAndThePieceSize) {
  const LanguageKept kept;  // the user's words are checked in Japanese
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  const SizeCase& c = GetParam();
  EXPECT_DOUBLE_EQ(numbertext::readNumber(c.text), c.number) << c.text;
  if (c.bytes > 0) {
    EXPECT_EQ(sizetext::pieceBytes(c.text), c.bytes) << c.text;
  } else {
    try {
      sizetext::pieceBytes(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const RuntimeFailure& failure) {
      // The user is told in Japanese, with the text that was refused.
      EXPECT_NE(failure.reason().find("分割ファイルサイズ"), std::string::npos) << failure.reason();
      EXPECT_NE(failure.reason().find(c.text), std::string::npos) << failure.reason();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeTextTest,
    ::testing::Values(
        SizeCase{"200", 200, 200'000}, SizeCase{"1.44", 1.44, 1'440},
        SizeCase{"9999", 9999, 9'999'000}, SizeCase{"+7", 7, 7'000}, SizeCase{".5", 0.5, 500},
        SizeCase{"5.", 5, 5'000},
        // Blanks, tabs and line feeds are skipped wherever they stand.
        SizeCase{" 2 0 0 ", 200, 200'000}, SizeCase{"\t1\n5", 15, 15'000}, SizeCase{"- 5", -5, 0},
        // Reading stops at the first character that cannot continue the number.
        SizeCase{"12abc", 12, 12'000}, SizeCase{"1.5.5", 1.5, 1'500}, SizeCase{"3,5", 3, 3'000},
        SizeCase{"0x10", 0, 0},
        // Hexadecimal and octal integers.
        SizeCase{"&H10", 16, 16'000}, SizeCase{"&h1f", 31, 31'000}, SizeCase{"&O10", 8, 8'000},
        SizeCase{"&o17", 15, 15'000}, SizeCase{"&O8", 0, 0}, SizeCase{"&H", 0, 0},
        SizeCase{"&X1", 0, 0}, SizeCase{"&H7FFF", 32767, 32'767'000}, SizeCase{"&HFFFF", -1, 0},
        SizeCase{"&H10000", 65536, 65'536'000},
        // Exponents, with "E" or "D", counted only when digits follow.
        SizeCase{"1e3", 1000, 1'000'000}, SizeCase{"1E3", 1000, 1'000'000},
        SizeCase{"1d3", 1000, 1'000'000}, SizeCase{"2e6", 2e6, 2'000'000'000},
        SizeCase{"1e-3", 0.001, 1}, SizeCase{"1e", 1, 1'000}, SizeCase{"1e+", 1, 1'000},
        SizeCase{"1e+2", 100, 100'000}, SizeCase{"0.001", 0.001, 1},
        // Rounded to the nearest byte, halves to the even one.
        SizeCase{"0.0025", 0.0025, 2}, SizeCase{"0.0035", 0.0035, 4},
        SizeCase{"1.0005", 1.0005, 1'000}, SizeCase{"0.0015", 0.0015, 2},
        // Not a whole number of bytes above 0.
        SizeCase{"0", 0, 0}, SizeCase{"-0", 0, 0}, SizeCase{"-5", -5, 0},
        SizeCase{"0.0004", 0.0004, 0}, SizeCase{"0.0005", 0.0005, 0}, SizeCase{"abc", 0, 0},
        SizeCase{std::string(), 0, 0}, SizeCase{"   ", 0, 0}, SizeCase{".", 0, 0},
        SizeCase{"e3", 0, 0}, SizeCase{"inf", 0, 0}, SizeCase{"nan", 0, 0},
        SizeCase{"２００", 0, 0},
        // Too large.
        SizeCase{"1e16", 1e16, 0}, SizeCase{"9e99", 9e99, 0}),
    [](const auto& info) { return caseName(info.param.text); });

TEST(SizeTextTest, ALargestPieceStillFitsAndBeyondIsRefused) {
  EXPECT_EQ(sizetext::pieceBytes("1e15"), 1'000'000'000'000'000'000LL);
  EXPECT_THROW(sizetext::pieceBytes("1e999"), RuntimeFailure);  // infinite
  EXPECT_THROW(sizetext::pieceBytes("-1e999"), RuntimeFailure);
}

}  // namespace

// The command line's reading: units, cases, garbage and overflow.
struct CommandLineCase {
  std::string text;
  std::int64_t bytes;    // 0 when the text is refused
  std::string why = {};  // words the refusal uses
};

class CommandLineSizeTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineSizeTest, ReadsUnitsAndRefusesTheRest) {
  const LanguageKept kept;  // the user's words are checked in Japanese
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  const CommandLineCase& c = GetParam();
  if (c.bytes > 0) {
    EXPECT_EQ(sizetext::commandLineBytes(c.text), c.bytes) << c.text;
    return;
  }
  try {
    std::int64_t bytes = sizetext::commandLineBytes(c.text);
    ADD_FAILURE() << "accepted " << c.text << " as " << bytes;
  } catch (const RuntimeFailure& failure) {
    EXPECT_NE(failure.reason().find("「" + c.text + "」"), std::string::npos) << failure.reason();
    EXPECT_NE(failure.reason().find(c.why), std::string::npos) << failure.reason();
  }
}

const std::string kUnreadable = "読めません";
const std::string kTooLarge = "大きすぎます";
const std::string kNothing = "1 バイト以上";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineSizeTest,
    ::testing::Values(
        // A plain number keeps the window's meaning: kilobytes of 1000 bytes.
        CommandLineCase{"200", 200'000}, CommandLineCase{"1.44", 1'440},
        CommandLineCase{"1e3", 1'000'000}, CommandLineCase{".5", 500}, CommandLineCase{"5.", 5'000},
        CommandLineCase{"007", 7'000},
        // Powers of 1000, the letter in either case, with or without B.
        CommandLineCase{"1440B", 1'440}, CommandLineCase{"1440b", 1'440},
        CommandLineCase{"10K", 10'000}, CommandLineCase{"10k", 10'000},
        CommandLineCase{"10KB", 10'000}, CommandLineCase{"10kB", 10'000},
        CommandLineCase{"10M", 10'000'000}, CommandLineCase{"10m", 10'000'000},
        CommandLineCase{"1G", 1'000'000'000}, CommandLineCase{"1gb", 1'000'000'000},
        CommandLineCase{"2T", 2'000'000'000'000}, CommandLineCase{"1.5M", 1'500'000},
        // Powers of 1024.
        CommandLineCase{"1KiB", 1'024}, CommandLineCase{"1kiB", 1'024},
        CommandLineCase{"1Ki", 1'024}, CommandLineCase{"10MiB", 10'485'760},
        CommandLineCase{"10mib", 10'485'760}, CommandLineCase{"1GiB", 1'073'741'824},
        CommandLineCase{"1TiB", 1'099'511'627'776}, CommandLineCase{"1.5KiB", 1'536},
        CommandLineCase{"0.5MiB", 524'288}, CommandLineCase{"1e1KiB", 10'240},
        // Rounded to the nearest byte, halves to the even one, exactly on the decimal digits.
        CommandLineCase{"0.0015", 2}, CommandLineCase{"0.0025", 2}, CommandLineCase{"0.0035", 4},
        CommandLineCase{"2.5B", 2}, CommandLineCase{"2.50000000000000000000001B", 3},
        CommandLineCase{"0.001KiB", 1}, CommandLineCase{"1.0009765625KiB", 1'025},
        CommandLineCase{"1e-3", 1},
        // The largest piece, and just beyond.
        CommandLineCase{"1e12", 1'000'000'000'000'000},
        CommandLineCase{"1000T", 1'000'000'000'000'000},
        CommandLineCase{"1000.000000000001T", 0, kTooLarge}, CommandLineCase{"1e16B", 0, kTooLarge},
        CommandLineCase{"1e20", 0, kTooLarge}, CommandLineCase{"1e999999999", 0, kTooLarge},
        CommandLineCase{"910TiB", 0, kTooLarge},
        CommandLineCase{"99999999999999999999999999", 0, kTooLarge},
        // Nothing left after rounding.
        CommandLineCase{"0", 0, kNothing}, CommandLineCase{"0K", 0, kNothing},
        CommandLineCase{"0.4B", 0, kNothing}, CommandLineCase{"0.0005", 0, kNothing},
        CommandLineCase{"1e-999999", 0, kNothing}, CommandLineCase{"0.000", 0, kNothing},
        // Garbage: what the window would stop reading at is refused here.
        CommandLineCase{"1abc", 0, kUnreadable}, CommandLineCase{"10MB/s", 0, kUnreadable},
        CommandLineCase{"10 M", 0, kUnreadable}, CommandLineCase{" 10", 0, kUnreadable},
        CommandLineCase{"10M ", 0, kUnreadable}, CommandLineCase{"-5", 0, kUnreadable},
        CommandLineCase{"+5", 0, kUnreadable}, CommandLineCase{"1.5.5", 0, kUnreadable},
        CommandLineCase{"3,5", 0, kUnreadable}, CommandLineCase{"1e", 0, kUnreadable},
        CommandLineCase{"1e+", 0, kUnreadable}, CommandLineCase{"1KIB", 0, kUnreadable},
        CommandLineCase{"1KiBB", 0, kUnreadable}, CommandLineCase{"1P", 0, kUnreadable},
        CommandLineCase{"1kk", 0, kUnreadable}, CommandLineCase{"K", 0, kUnreadable},
        CommandLineCase{"&H10", 0, kUnreadable}, CommandLineCase{"0x10", 0, kUnreadable},
        CommandLineCase{"1d3", 0, kUnreadable}, CommandLineCase{"inf", 0, kUnreadable},
        CommandLineCase{"nan", 0, kUnreadable}, CommandLineCase{".", 0, kUnreadable},
        CommandLineCase{std::string(), 0, kUnreadable}, CommandLineCase{"２００", 0, kUnreadable},
        CommandLineCase{"10Ｍ", 0, kUnreadable}),
    [](const auto& info) { return caseName(info.param.text); });

TEST(CommandLineSizeTest, AKilobyteTextReadsBackExactlyThroughTheWindowsReading) {
  for (std::int64_t bytes :
       {std::int64_t{1}, std::int64_t{999}, std::int64_t{1'000}, std::int64_t{1'440},
        std::int64_t{200'001}, std::int64_t{333'333'334}, std::int64_t{1'073'741'824},
        std::int64_t{987'654'321'987'654}, sizetext::kLargestCommandLinePiece - 1,
        sizetext::kLargestCommandLinePiece}) {
    const std::string text = sizetext::kilobyteText(bytes);
    EXPECT_EQ(sizetext::pieceBytes(text), bytes) << text;
    EXPECT_EQ(sizetext::commandLineBytes(text), bytes) << text;
  }
  EXPECT_EQ(sizetext::kilobyteText(1'440), "1.440");
  EXPECT_EQ(sizetext::kilobyteText(7), "0.007");
}
