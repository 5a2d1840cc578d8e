// Tests of the piece size text: the numeric-literal reading and the refusal of unusable sizes.
#include "split/size_text.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct SizeCase {
  QString text;
  double number;  // what readNumber gives
  qint64 bytes;   // what pieceBytes gives; 0 when it refuses the text
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, ReadsTheNumberAndThePieceSize) {
  const SizeCase& c = GetParam();
  EXPECT_DOUBLE_EQ(numbertext::readNumber(c.text), c.number) << c.text.toStdString();
  if (c.bytes > 0) {
    EXPECT_EQ(sizetext::pieceBytes(c.text), c.bytes) << c.text.toStdString();
  } else {
    try {
      sizetext::pieceBytes(c.text);
      ADD_FAILURE() << "accepted " << c.text.toStdString();
    } catch (const RuntimeFailure& failure) {
      // The user is told in Japanese, with the text that was refused.
      EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"分割ファイルサイズ"_s))
          << failure.reason();
      EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(c.text));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeTextTest,
    ::testing::Values(SizeCase{u"200"_s, 200, 200'000}, SizeCase{u"1.44"_s, 1.44, 1'440},
                      SizeCase{u"9999"_s, 9999, 9'999'000}, SizeCase{u"+7"_s, 7, 7'000},
                      SizeCase{u".5"_s, 0.5, 500}, SizeCase{u"5."_s, 5, 5'000},
                      // Blanks, tabs and line feeds are skipped wherever they stand.
                      SizeCase{u" 2 0 0 "_s, 200, 200'000}, SizeCase{u"\t1\n5"_s, 15, 15'000},
                      SizeCase{u"- 5"_s, -5, 0},
                      // Reading stops at the first character that cannot continue the number.
                      SizeCase{u"12abc"_s, 12, 12'000}, SizeCase{u"1.5.5"_s, 1.5, 1'500},
                      SizeCase{u"3,5"_s, 3, 3'000}, SizeCase{u"0x10"_s, 0, 0},
                      // Hexadecimal and octal integers.
                      SizeCase{u"&H10"_s, 16, 16'000}, SizeCase{u"&h1f"_s, 31, 31'000},
                      SizeCase{u"&O10"_s, 8, 8'000}, SizeCase{u"&o17"_s, 15, 15'000},
                      SizeCase{u"&O8"_s, 0, 0}, SizeCase{u"&H"_s, 0, 0},
                      SizeCase{u"&X1"_s, 0, 0}, SizeCase{u"&H7FFF"_s, 32767, 32'767'000},
                      SizeCase{u"&HFFFF"_s, -1, 0}, SizeCase{u"&H10000"_s, 65536, 65'536'000},
                      // Exponents, with "E" or "D", counted only when digits follow.
                      SizeCase{u"1e3"_s, 1000, 1'000'000}, SizeCase{u"1E3"_s, 1000, 1'000'000},
                      SizeCase{u"1d3"_s, 1000, 1'000'000}, SizeCase{u"2e6"_s, 2e6, 2'000'000'000},
                      SizeCase{u"1e-3"_s, 0.001, 1}, SizeCase{u"1e"_s, 1, 1'000},
                      SizeCase{u"1e+"_s, 1, 1'000}, SizeCase{u"1e+2"_s, 100, 100'000},
                      SizeCase{u"0.001"_s, 0.001, 1},
                      // Rounded to the nearest byte, halves to the even one.
                      SizeCase{u"0.0025"_s, 0.0025, 2}, SizeCase{u"0.0035"_s, 0.0035, 4},
                      SizeCase{u"1.0005"_s, 1.0005, 1'000}, SizeCase{u"0.0015"_s, 0.0015, 2},
                      // Not a whole number of bytes above 0.
                      SizeCase{u"0"_s, 0, 0}, SizeCase{u"-0"_s, 0, 0}, SizeCase{u"-5"_s, -5, 0},
                      SizeCase{u"0.0004"_s, 0.0004, 0}, SizeCase{u"0.0005"_s, 0.0005, 0},
                      SizeCase{u"abc"_s, 0, 0}, SizeCase{QString(), 0, 0},
                      SizeCase{u"   "_s, 0, 0}, SizeCase{u"."_s, 0, 0}, SizeCase{u"e3"_s, 0, 0},
                      SizeCase{u"inf"_s, 0, 0}, SizeCase{u"nan"_s, 0, 0},
                      SizeCase{u"２００"_s, 0, 0},
                      // Too large.
                      SizeCase{u"1e16"_s, 1e16, 0}, SizeCase{u"9e99"_s, 9e99, 0}),
    [](const auto& info) { return caseName(info.param.text); });

TEST(SizeTextTest, ALargestPieceStillFitsAndBeyondIsRefused) {
  EXPECT_EQ(sizetext::pieceBytes(u"1e15"_s), 1'000'000'000'000'000'000LL);
  EXPECT_THROW(sizetext::pieceBytes(u"1e999"_s), RuntimeFailure);  // infinite
  EXPECT_THROW(sizetext::pieceBytes(u"-1e999"_s), RuntimeFailure);
}

}  // namespace

// The command line's reading: units, cases, garbage and overflow.
struct CommandLineCase {
  QString text;
  qint64 bytes;      // 0 when the text is refused
  QString why = {};  // words the refusal uses
};

class CommandLineSizeTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineSizeTest, ReadsUnitsAndRefusesTheRest) {
  const CommandLineCase& c = GetParam();
  if (c.bytes > 0) {
    EXPECT_EQ(sizetext::commandLineBytes(c.text), c.bytes) << c.text.toStdString();
    return;
  }
  try {
    qint64 bytes = sizetext::commandLineBytes(c.text);
    ADD_FAILURE() << "accepted " << c.text.toStdString() << " as " << bytes;
  } catch (const RuntimeFailure& failure) {
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"「"_s + c.text + u"」"_s))
        << failure.reason();
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(c.why))
        << failure.reason();
  }
}

const QString kUnreadable = u"読めません"_s;
const QString kTooLarge = u"大きすぎます"_s;
const QString kNothing = u"1 バイト以上"_s;

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineSizeTest,
    ::testing::Values(
        // A plain number keeps the window's meaning: kilobytes of 1000 bytes.
        CommandLineCase{u"200"_s, 200'000}, CommandLineCase{u"1.44"_s, 1'440},
        CommandLineCase{u"1e3"_s, 1'000'000}, CommandLineCase{u".5"_s, 500},
        CommandLineCase{u"5."_s, 5'000}, CommandLineCase{u"007"_s, 7'000},
        // Powers of 1000, the letter in either case, with or without B.
        CommandLineCase{u"1440B"_s, 1'440}, CommandLineCase{u"1440b"_s, 1'440},
        CommandLineCase{u"10K"_s, 10'000}, CommandLineCase{u"10k"_s, 10'000},
        CommandLineCase{u"10KB"_s, 10'000}, CommandLineCase{u"10kB"_s, 10'000},
        CommandLineCase{u"10M"_s, 10'000'000}, CommandLineCase{u"10m"_s, 10'000'000},
        CommandLineCase{u"1G"_s, 1'000'000'000}, CommandLineCase{u"1gb"_s, 1'000'000'000},
        CommandLineCase{u"2T"_s, 2'000'000'000'000}, CommandLineCase{u"1.5M"_s, 1'500'000},
        // Powers of 1024.
        CommandLineCase{u"1KiB"_s, 1'024}, CommandLineCase{u"1kiB"_s, 1'024},
        CommandLineCase{u"1Ki"_s, 1'024}, CommandLineCase{u"10MiB"_s, 10'485'760},
        CommandLineCase{u"10mib"_s, 10'485'760}, CommandLineCase{u"1GiB"_s, 1'073'741'824},
        CommandLineCase{u"1TiB"_s, 1'099'511'627'776}, CommandLineCase{u"1.5KiB"_s, 1'536},
        CommandLineCase{u"0.5MiB"_s, 524'288}, CommandLineCase{u"1e1KiB"_s, 10'240},
        // Rounded to the nearest byte, halves to the even one, exactly on the decimal digits.
        CommandLineCase{u"0.0015"_s, 2}, CommandLineCase{u"0.0025"_s, 2},
        CommandLineCase{u"0.0035"_s, 4}, CommandLineCase{u"2.5B"_s, 2},
        CommandLineCase{u"2.50000000000000000000001B"_s, 3}, CommandLineCase{u"0.001KiB"_s, 1},
        CommandLineCase{u"1.0009765625KiB"_s, 1'025}, CommandLineCase{u"1e-3"_s, 1},
        // The largest piece, and just beyond.
        CommandLineCase{u"1e12"_s, 1'000'000'000'000'000},
        CommandLineCase{u"1000T"_s, 1'000'000'000'000'000},
        CommandLineCase{u"1000.000000000001T"_s, 0, kTooLarge},
        CommandLineCase{u"1e16B"_s, 0, kTooLarge}, CommandLineCase{u"1e20"_s, 0, kTooLarge},
        CommandLineCase{u"1e999999999"_s, 0, kTooLarge},
        CommandLineCase{u"910TiB"_s, 0, kTooLarge},
        CommandLineCase{u"99999999999999999999999999"_s, 0, kTooLarge},
        // Nothing left after rounding.
        CommandLineCase{u"0"_s, 0, kNothing}, CommandLineCase{u"0K"_s, 0, kNothing},
        CommandLineCase{u"0.4B"_s, 0, kNothing}, CommandLineCase{u"0.0005"_s, 0, kNothing},
        CommandLineCase{u"1e-999999"_s, 0, kNothing}, CommandLineCase{u"0.000"_s, 0, kNothing},
        // Garbage: what the window would stop reading at is refused here.
        CommandLineCase{u"1abc"_s, 0, kUnreadable}, CommandLineCase{u"10MB/s"_s, 0, kUnreadable},
        CommandLineCase{u"10 M"_s, 0, kUnreadable}, CommandLineCase{u" 10"_s, 0, kUnreadable},
        CommandLineCase{u"10M "_s, 0, kUnreadable}, CommandLineCase{u"-5"_s, 0, kUnreadable},
        CommandLineCase{u"+5"_s, 0, kUnreadable}, CommandLineCase{u"1.5.5"_s, 0, kUnreadable},
        CommandLineCase{u"3,5"_s, 0, kUnreadable}, CommandLineCase{u"1e"_s, 0, kUnreadable},
        CommandLineCase{u"1e+"_s, 0, kUnreadable}, CommandLineCase{u"1KIB"_s, 0, kUnreadable},
        CommandLineCase{u"1KiBB"_s, 0, kUnreadable}, CommandLineCase{u"1P"_s, 0, kUnreadable},
        CommandLineCase{u"1kk"_s, 0, kUnreadable}, CommandLineCase{u"K"_s, 0, kUnreadable},
        CommandLineCase{u"&H10"_s, 0, kUnreadable}, CommandLineCase{u"0x10"_s, 0, kUnreadable},
        CommandLineCase{u"1d3"_s, 0, kUnreadable}, CommandLineCase{u"inf"_s, 0, kUnreadable},
        CommandLineCase{u"nan"_s, 0, kUnreadable}, CommandLineCase{u"."_s, 0, kUnreadable},
        CommandLineCase{QString(), 0, kUnreadable}, CommandLineCase{u"２００"_s, 0, kUnreadable},
        CommandLineCase{u"10Ｍ"_s, 0, kUnreadable}),
    [](const auto& info) { return caseName(info.param.text); });

TEST(CommandLineSizeTest, AKilobyteTextReadsBackExactlyThroughTheWindowsReading) {
  for (qint64 bytes :
       {qint64{1}, qint64{999}, qint64{1'000}, qint64{1'440}, qint64{200'001}, qint64{333'333'334},
        qint64{1'073'741'824}, qint64{987'654'321'987'654}, sizetext::kLargestCommandLinePiece - 1,
        sizetext::kLargestCommandLinePiece}) {
    const QString text = sizetext::kilobyteText(bytes);
    EXPECT_EQ(sizetext::pieceBytes(text), bytes) << text.toStdString();
    EXPECT_EQ(sizetext::commandLineBytes(text), bytes) << text.toStdString();
  }
  EXPECT_EQ(sizetext::kilobyteText(1'440), u"1.440"_s);
  EXPECT_EQ(sizetext::kilobyteText(7), u"0.007"_s);
}
