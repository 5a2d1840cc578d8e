// Tests of piece names: the piece number text, file names and the header's length field.
#include "split/piece_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "chain/chain_format.h"

using namespace tesselon;

namespace {

// Checks the piece number text alone, then the file names built on it, then the header's length
// field, each against exact strings.
TEST(PieceNamingTest, PieceNumberTexts) {
  // Rows sit on both sides of each gained digit: 999 still gets a zero, 1000 gets none, and 10000
  // shows that four is a least width, not a cut. The last row needs more than 32 bits.
  const std::pair<std::int64_t, const char*> table[] = {{1, "0001"},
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
  // The streamed number tells which row failed.
  for (auto [n, text] : table) EXPECT_EQ(naming::pieceNumberText(n), text) << n;
}

TEST(PieceNamingTest, FileNamesJoinTheTextsAsTheyStand) {
  EXPECT_EQ(naming::pieceFileName("file_", 1, ".tsl"), "file_0001.tsl");
  EXPECT_EQ(naming::pieceFileName("", 2, ".tsl"), "0002.tsl");
  // No dot is supplied: an extension given without one runs straight on from the number.
  EXPECT_EQ(naming::pieceFileName("file_", 1, "tsl"), "file_0001tsl");
  EXPECT_EQ(naming::pieceFileName("", 3, ""), "0003");
  // Text outside ASCII passes through unchanged, and a fifth digit widens the name.
  EXPECT_EQ(naming::pieceFileName("動画", 10000, ".分割"), "動画10000.分割");
}

TEST(PieceNamingTest, LengthFieldsHaveFourDigits) {
  // The rows stop at 9999, the largest value that four digits can hold.
  const std::pair<std::int64_t, const char*> table[] = {
      {0, "0000"},   {4, "0004"},   {9, "0009"},   {10, "0010"},   {13, "0013"},  {99, "0099"},
      {100, "0100"}, {248, "0248"}, {999, "0999"}, {1000, "1000"}, {9999, "9999"}};
  for (auto [n, text] : table) EXPECT_EQ(chain::lengthField(n), text) << n;
}

}  // namespace
