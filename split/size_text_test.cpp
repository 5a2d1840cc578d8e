// Tests of the piece size text: the numeric-literal reading and the refusal of unusable sizes.
#include "split/size_text.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace {

struct SizeCase {
  QString text;
  double number;  // what readNumber gives
  qint64 bytes;   // what pieceBytes gives; 0 when it refuses the text
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, ReadsTheNumberAndThePieceSize) {
  const SizeCase& c = GetParam();
  EXPECT_DOUBLE_EQ(sizetext::readNumber(c.text), c.number) << c.text.toStdString();
  if (c.bytes > 0) {
    EXPECT_EQ(sizetext::pieceBytes(c.text), c.bytes) << c.text.toStdString();
  } else {
    try {
      sizetext::pieceBytes(c.text);
      ADD_FAILURE() << "accepted " << c.text.toStdString();
    } catch (const RuntimeFailure& failure) {
      // The user is told in Japanese, with the text that was refused.
      EXPECT_TRUE(failure.reason().contains(u"分割ファイルサイズ"_qs))
          << failure.reason().toStdString();
      EXPECT_TRUE(failure.reason().contains(c.text));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeTextTest,
    ::testing::Values(SizeCase{u"200"_qs, 200, 200'000}, SizeCase{u"1.44"_qs, 1.44, 1'440},
                      SizeCase{u"9999"_qs, 9999, 9'999'000}, SizeCase{u"+7"_qs, 7, 7'000},
                      SizeCase{u".5"_qs, 0.5, 500}, SizeCase{u"5."_qs, 5, 5'000},
                      // Blanks, tabs and line feeds are skipped wherever they stand.
                      SizeCase{u" 2 0 0 "_qs, 200, 200'000}, SizeCase{u"\t1\n5"_qs, 15, 15'000},
                      SizeCase{u"- 5"_qs, -5, 0},
                      // Reading stops at the first character that cannot continue the number.
                      SizeCase{u"12abc"_qs, 12, 12'000}, SizeCase{u"1.5.5"_qs, 1.5, 1'500},
                      SizeCase{u"3,5"_qs, 3, 3'000}, SizeCase{u"0x10"_qs, 0, 0},
                      // Hexadecimal and octal integers.
                      SizeCase{u"&H10"_qs, 16, 16'000}, SizeCase{u"&h1f"_qs, 31, 31'000},
                      SizeCase{u"&O10"_qs, 8, 8'000}, SizeCase{u"&o17"_qs, 15, 15'000},
                      SizeCase{u"&O8"_qs, 0, 0}, SizeCase{u"&H"_qs, 0, 0},
                      SizeCase{u"&X1"_qs, 0, 0}, SizeCase{u"&H7FFF"_qs, 32767, 32'767'000},
                      SizeCase{u"&HFFFF"_qs, -1, 0}, SizeCase{u"&H10000"_qs, 65536, 65'536'000},
                      // Exponents, with "E" or "D", counted only when digits follow.
                      SizeCase{u"1e3"_qs, 1000, 1'000'000}, SizeCase{u"1E3"_qs, 1000, 1'000'000},
                      SizeCase{u"1d3"_qs, 1000, 1'000'000}, SizeCase{u"2e6"_qs, 2e6, 2'000'000'000},
                      SizeCase{u"1e-3"_qs, 0.001, 1}, SizeCase{u"1e"_qs, 1, 1'000},
                      SizeCase{u"1e+"_qs, 1, 1'000}, SizeCase{u"1e+2"_qs, 100, 100'000},
                      SizeCase{u"0.001"_qs, 0.001, 1},
                      // Rounded to the nearest byte, halves to the even one.
                      SizeCase{u"0.0025"_qs, 0.0025, 2}, SizeCase{u"0.0035"_qs, 0.0035, 4},
                      SizeCase{u"1.0005"_qs, 1.0005, 1'000}, SizeCase{u"0.0015"_qs, 0.0015, 2},
                      // Not a whole number of bytes above 0.
                      SizeCase{u"0"_qs, 0, 0}, SizeCase{u"-0"_qs, 0, 0}, SizeCase{u"-5"_qs, -5, 0},
                      SizeCase{u"0.0004"_qs, 0.0004, 0}, SizeCase{u"0.0005"_qs, 0.0005, 0},
                      SizeCase{u"abc"_qs, 0, 0}, SizeCase{QString(), 0, 0},
                      SizeCase{u"   "_qs, 0, 0}, SizeCase{u"."_qs, 0, 0}, SizeCase{u"e3"_qs, 0, 0},
                      SizeCase{u"inf"_qs, 0, 0}, SizeCase{u"nan"_qs, 0, 0},
                      SizeCase{u"２００"_qs, 0, 0},
                      // Too large.
                      SizeCase{u"1e16"_qs, 1e16, 0}, SizeCase{u"9e99"_qs, 9e99, 0}));

TEST(SizeTextTest, ALargestPieceStillFitsAndBeyondIsRefused) {
  EXPECT_EQ(sizetext::pieceBytes(u"1e15"_qs), 1'000'000'000'000'000'000LL);
  EXPECT_THROW(sizetext::pieceBytes(u"1e999"_qs), RuntimeFailure);  // infinite
  EXPECT_THROW(sizetext::pieceBytes(u"-1e999"_qs), RuntimeFailure);
}

}  // namespace
