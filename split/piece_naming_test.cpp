// Tests of piece names: the piece number text, file names and the header's length field.
#include "split/piece_naming.h"

#include <gtest/gtest.h>

#include "chain/chain_format.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

TEST(PieceNamingTest, PieceNumberTexts) {
  const std::pair<qint64, const char*> table[] = {{1, "0001"},
                                                  {7, "0007"},
                                                  {9, "0009"},
                                                  {10, "0010"},
                                                  {42, "0042"},
                                                  {99, "0099"},
                                                  {100, "0100"},
                                                  {999, "0999"},
                                                  {1000, "1000"},
                                                  {9999, "9999"},
                                                  {10000, "10000"},
                                                  {12345, "12345"},
                                                  {32768, "32768"},
                                                  {123456789, "123456789"},
                                                  {5'000'000'000LL, "5000000000"}};
  for (auto [n, text] : table) EXPECT_EQ(naming::pieceNumberText(n), QLatin1StringView(text)) << n;
}

TEST(PieceNamingTest, FileNamesJoinTheTextsAsTheyStand) {
  EXPECT_EQ(naming::pieceFileName(u"file_"_s, 1, u".tsl"_s), u"file_0001.tsl"_s);
  EXPECT_EQ(naming::pieceFileName(QString(), 2, u".tsl"_s), u"0002.tsl"_s);
  EXPECT_EQ(naming::pieceFileName(u"file_"_s, 1, u"tsl"_s), u"file_0001tsl"_s);
  EXPECT_EQ(naming::pieceFileName(QString(), 3, QString()), u"0003"_s);
  EXPECT_EQ(naming::pieceFileName(u"動画"_s, 10000, u".分割"_s), u"動画10000.分割"_s);
}

TEST(PieceNamingTest, LengthFieldsHaveFourDigits) {
  const std::pair<qsizetype, const char*> table[] = {
      {0, "0000"},   {4, "0004"},   {9, "0009"},   {10, "0010"},   {13, "0013"},  {99, "0099"},
      {100, "0100"}, {248, "0248"}, {999, "0999"}, {1000, "1000"}, {9999, "9999"}};
  for (auto [n, text] : table) EXPECT_EQ(chain::lengthField(n), text) << n;
}

}  // namespace
