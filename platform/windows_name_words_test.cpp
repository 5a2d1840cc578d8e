// The words for the names Windows refuses, and which system refuses them.
#include "platform/windows_name_words.h"

#include <gtest/gtest.h>

#include <set>

using namespace tesselon;
using P = WindowsNameProblem;

namespace {

// Checks that the sentences tell the problems apart, and that the same names are refused or
// accepted depending on the platform the test is built for.
TEST(WindowsNameWords, EachProblemHasASentenceOfItsOwn) {
  std::set<std::string> sentences;
  for (P problem : {P::kEmpty, P::kDotName, P::kSeparator, P::kControlCharacter, P::kStream,
                    P::kReservedCharacter, P::kTrailingDotOrSpace, P::kDeviceName}) {
    const std::string words = windowsNameWords(problem);
    EXPECT_FALSE(words.empty());
    // insert() reports false for a sentence already in the set, so two problems sharing one fail
    // here.
    EXPECT_TRUE(sentences.insert(words).second) << words;
  }
}

TEST(WindowsNameWords, OnlyWindowsRefusesWhatLinuxHolds) {
  for (const char* name : {"CON", "nul.txt", "COM1", "name.", "name ", "ab:c", "what?", "a|b"}) {
#ifdef _WIN32
    EXPECT_TRUE(systemNameRefusal(name).has_value()) << name;
#else
    EXPECT_FALSE(systemNameRefusal(name).has_value()) << name;
#endif
  }
  // A plain name passes on both platforms.
  EXPECT_FALSE(systemNameRefusal("movie.avi").has_value());
}

}  // namespace
