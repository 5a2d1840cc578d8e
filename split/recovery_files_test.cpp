// The recovery amount as the user types it.
#include "split/recovery_files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"

namespace tesselon {
namespace {

// A share ("5%"), a count of pieces ("3") or nothing (empty or white space alone), white space
// around it allowed as the window's fields and the settings file give it; anything else refused.
TEST(RecoveryAmountText, ReadsSharesCountsAndNothing) {
  using Kind = RecoveryAmount::Kind;
  struct Case {
    const char* text;
    bool refused;
    Kind kind;
    std::int64_t value;
  };
  const Case cases[] = {
      {"", false, Kind::kNone, 0},
      {" \t\r\n", false, Kind::kNone, 0},
      {"5%", false, Kind::kShare, 5},
      {" 5% ", false, Kind::kShare, 5},
      {"\t3\n", false, Kind::kCount, 3},
      {"\xE3\x80\x80"
       "5%\xE3\x80\x80",
       false, Kind::kShare, 5},  // ideographic spaces
      {"\xC2\xA0"
       "7",
       false, Kind::kCount, 7},  // a no-break space
      {"100%", false, Kind::kShare, 100},
      {"05%", false, Kind::kShare, 5},
      {"000000001", false, Kind::kCount, 1},
      {"65535", false, Kind::kCount, 65535},
      {"0", true, Kind::kNone, 0},
      {"0%", true, Kind::kNone, 0},
      {"101%", true, Kind::kNone, 0},
      {"65536", true, Kind::kNone, 0},
      {"1234567890", true, Kind::kNone, 0},  // ten digits
      {"5 %", true, Kind::kNone, 0},
      {"%", true, Kind::kNone, 0},
      {"-1", true, Kind::kNone, 0},
      {"+5", true, Kind::kNone, 0},
      {"5%%", true, Kind::kNone, 0},
      {"\xEF\xBC\x95%", true, Kind::kNone, 0},  // a full-width digit
      {"\xE2\x80\x8B"
       "5",
       true, Kind::kNone, 0},  // a zero-width space is no white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const RecoveryAmount amount = recoveryAmountFromText(c.text);
      EXPECT_FALSE(c.refused) << "taken";
      EXPECT_EQ(amount.kind, c.kind);
      EXPECT_EQ(amount.value, c.value);
    } catch (const RuntimeFailure& failure) {
      EXPECT_TRUE(c.refused) << failure.reason();
      // The message quotes what was typed, as it was typed.
      EXPECT_NE(failure.reason().find(c.text), std::string::npos) << failure.reason();
    }
  }
}

}  // namespace
}  // namespace tesselon
