// The names Windows refuses, as a table of names and what is wrong with each.
#include "platform/windows_names.h"

#include <gtest/gtest.h>

#include <string>

using namespace tesselon;
using P = WindowsNameProblem;

namespace {

struct NameCase {
  std::string name;
  std::optional<WindowsNameProblem> problem;
};

TEST(WindowsNames, EachNameHasItsProblemOrNone) {
  const NameCase cases[] = {
      // Plain names, some of them close to a refused one.
      {"movie.avi", std::nullopt},
      {"file_0001.tsl", std::nullopt},
      {"動画.avi", std::nullopt},
      {"ﾃｽﾄ.txt", std::nullopt},
      {"CONSOLE", std::nullopt},
      {"CONX.txt", std::nullopt},
      {"xCON", std::nullopt},
      {"COM10", std::nullopt},
      {"LPT", std::nullopt},
      {"COM", std::nullopt},
      {"COM⁴", std::nullopt},  // superscript four is no port
      {"COMa", std::nullopt},
      {"NULL.txt", std::nullopt},
      {" CON", std::nullopt},
      {".hidden", std::nullopt},
      {"a.b.c", std::nullopt},
      {"...a", std::nullopt},
      {"CONIN", std::nullopt},
      {"CONOUT$$", std::nullopt},
      // Empty and the folder's own names.
      {"", P::kEmpty},
      {".", P::kDotName},
      {"..", P::kDotName},
      // Paths.
      {"a/b", P::kSeparator},
      {"a\\b", P::kSeparator},
      {"/", P::kSeparator},
      // Control characters, the NUL among them.
      {std::string("a\0b", 3), P::kControlCharacter},
      {"a\x01", P::kControlCharacter},
      {"line\nend", P::kControlCharacter},
      {"tab\t", P::kControlCharacter},
      {"a\x1F"
       "b",
       P::kControlCharacter},
      // Streams and drives.
      {"C:", P::kStream},
      {"C:evil", P::kStream},
      {"file.txt:stream", P::kStream},
      {"file.txt::$DATA", P::kStream},
      // The characters Windows keeps for itself.
      {"a<b", P::kReservedCharacter},
      {"a>b", P::kReservedCharacter},
      {"say \"hi\"", P::kReservedCharacter},
      {"a|b", P::kReservedCharacter},
      {"what?", P::kReservedCharacter},
      {"*.tsl", P::kReservedCharacter},
      // What Windows strips from the end.
      {"name.", P::kTrailingDotOrSpace},
      {"name ", P::kTrailingDotOrSpace},
      {"name. .", P::kTrailingDotOrSpace},
      {"...", P::kTrailingDotOrSpace},
      {"CON.", P::kTrailingDotOrSpace},
      // Devices, in any letter case, with or without an extension.
      {"CON", P::kDeviceName},
      {"con", P::kDeviceName},
      {"Con.txt", P::kDeviceName},
      {"PRN", P::kDeviceName},
      {"aux.tar.gz", P::kDeviceName},
      {"NUL", P::kDeviceName},
      {"nul.tsl", P::kDeviceName},
      {"CON .txt", P::kDeviceName},
      {"con   .tsl", P::kDeviceName},
      {"COM0", P::kDeviceName},
      {"COM1", P::kDeviceName},
      {"com9.log", P::kDeviceName},
      {"LPT0", P::kDeviceName},
      {"lpt5", P::kDeviceName},
      {"LPT9.txt", P::kDeviceName},
      {"COM¹", P::kDeviceName},
      {"com².txt", P::kDeviceName},
      {"LPT³", P::kDeviceName},
      {"CONIN$", P::kDeviceName},
      {"conout$", P::kDeviceName},
      {"CONOUT$.txt", P::kDeviceName},
  };
  for (const NameCase& c : cases) {
    const std::optional<WindowsNameProblem> found = windowsNameProblem(c.name);
    EXPECT_EQ(found.has_value(), c.problem.has_value()) << "\"" << c.name << "\"";
    if (found && c.problem) {
      EXPECT_EQ(*found, *c.problem) << "\"" << c.name << "\"";
    }
  }
}

}  // namespace
