// The header bytes the splitter writes, on standard C++ alone, so that the Windows build holds its
// code page backend to the same headers: the length field, the code page each name is written
// in, and which names Windows-31J may carry.
#include "chain/chain_format.h"

#include <gtest/gtest.h>

#include <string>

using namespace tesselon;

namespace {

TEST(ChainFormat, LengthFieldsAreFourDigitsWithLeadingZeros) {
  const std::pair<std::int64_t, const char*> table[] = {
      {0, "0000"}, {7, "0007"}, {13, "0013"}, {249, "0249"}, {1000, "1000"}, {9999, "9999"}};
  for (auto [count, field] : table) EXPECT_EQ(chain::lengthField(count), field) << count;
}

TEST(ChainFormat, WindowsThirtyOneJTakesOnlyNamesAReaderCannotMistake) {
  struct Case {
    const char* name;
    bool suits;
  };
  const Case cases[] = {
      {"file_0002.tsl", true},                 // ASCII: the same bytes in both
      {"\xE5\x8B\x95\xE7\x94\xBB.avi", true},  // 動画.avi: 93 AE 89 E6, no UTF-8
      // ﾃｽﾃｽ.zip: C3 BD C3 BD in Windows-31J, which UTF-8 reads as "ýý".
      {"\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x83\xEF\xBD\xBD.zip", false},
      {"caf\xC3\xA9.avi", false},                      // é has no Windows-31J form
      {"\xF0\x9F\x98\x80.txt", false},                 // nor has an emoji
      {"\xE3\x80\x9C.txt", false},                     // the wave dash: a best-fit substitute only
      {"\xE5\x8B\x95\xE7\x94\xBB\xEF\xBE\x83", true},  // 動画ﾃ: 93 AE 89 E6 C3, a cut UTF-8 lead
  };
  for (const Case& c : cases) EXPECT_EQ(chain::windows31JSuits(c.name), c.suits) << c.name;
}

TEST(ChainFormat, HeadersCountCharactersAndPickTheCodePage) {
  EXPECT_EQ(chain::header(chain::kFirstMagic, "file_0002.tsl"), "TSB0013file_0002.tsl");
  EXPECT_EQ(chain::header(chain::kMiddleMagic, "b", false), "TSL0001b");
  const std::string movie = "\xE5\x8B\x95\xE7\x94\xBB.avi";  // 動画.avi, six characters
  EXPECT_EQ(chain::header(chain::kEndMagic, movie), "TSE0006\x93\xAE\x89\xE6.avi");
  EXPECT_EQ(chain::header(chain::kEndMagic, movie, true), "TSE0006\x93\xAE\x89\xE6.avi");
  // The chain's code page is UTF-8: the name stands in UTF-8, its count still in characters.
  EXPECT_EQ(chain::header(chain::kEndMagic, movie, false), "TSE0006" + movie);
  // A name that does not suit Windows-31J stays UTF-8 even where the chain asks for it.
  const std::string cafe = "caf\xC3\xA9";
  EXPECT_EQ(chain::header(chain::kEndMagic, cafe, true), "TSE0004" + cafe);
  EXPECT_EQ(chain::header(chain::kFirstMagic, ""), "TSB0000");
}

}  // namespace
