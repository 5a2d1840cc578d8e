// Tests of the native path rules: joining, splitting and the drive root, on this system's form.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::string_literals;
using namespace tesselon;

namespace {

// The separator of this system inside a literal written with "/".
std::string native(std::string path) {
  for (char& c : path) {
    // Safe byte by byte in UTF-8: every byte of a multi-byte character is 0x80 or above, so none
    // can equal '/'.
    if (c == '/') c = paths::kSeparator;
  }
  return path;
}

TEST(Paths, JoinAddsOneSeparatorAtMost) {
  EXPECT_EQ(paths::join(native("/a/b"), "c.tsp"), native("/a/b/c.tsp"));
  EXPECT_EQ(paths::join(native("/a/b/"), "c.tsp"), native("/a/b/c.tsp"));
  EXPECT_EQ(paths::join(native("/"), "テスト.zip"), native("/テスト.zip"));
  // An empty name still gets the separator; folderOf() relies on this to close the current
  // folder's path.
  EXPECT_EQ(paths::join(native("/a"), ""), native("/a/"));
}

TEST(Paths, FolderAndNameSplitAtTheLastSeparator) {
  const struct {
    std::string path, folder, name;
  } cases[] = {
      {"/a/b/c.tsp", "/a/b/", "c.tsp"},
      {"/c.tsp", "/", "c.tsp"},
      {"/a/b/", "/a/b/", ""},
      {"/動画/映画.avi", "/動画/", "映画.avi"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share the same expectations.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::folderOf(native(c.path)), native(c.folder));
    // The expected name needs no native(): what follows the last separator holds none.
    EXPECT_EQ(paths::nameOf(native(c.path)), c.name);
    // Splitting and joining must give the path back, even for "/a/b/", whose name is empty.
    EXPECT_EQ(paths::join(paths::folderOf(native(c.path)), paths::nameOf(native(c.path))),
              native(c.path));
  }
}

TEST(Paths, ABareNameLiesInTheCurrentFolder) {
  const std::u8string current = std::filesystem::current_path().make_preferred().u8string();
  std::string expected(current.begin(), current.end());
  // In a root folder the path already ends in a separator, and a second one would not match what
  // join() gives.
  if (!expected.ends_with(paths::kSeparator)) expected += paths::kSeparator;
  // The s suffix makes the argument a std::string; a plain literal could also convert to QString
  // where those overloads are compiled in, leaving the call ambiguous.
  EXPECT_EQ(paths::folderOf("c.tsp"s), expected);
  EXPECT_EQ(paths::nameOf("c.tsp"s), "c.tsp"s);
}

TEST(Paths, EitherSystemsSeparatorCounts) {
  EXPECT_TRUE(paths::hasSeparator("a/b"s));
  EXPECT_TRUE(paths::hasSeparator("a\\b"s));
  EXPECT_FALSE(paths::hasSeparator("a.b"s));
  EXPECT_FALSE(paths::hasSeparator(""s));
}

TEST(Paths, DriveRoots) {
#ifdef _WIN32
  EXPECT_TRUE(paths::isDriveRoot("C:\\"s));
  EXPECT_TRUE(paths::isDriveRoot("z:\\"s));
  EXPECT_FALSE(paths::isDriveRoot("C:"s));
  // Starts like a root but has four characters, so the exact size test turns it down.
  EXPECT_FALSE(paths::isDriveRoot("C:\\a"s));
  EXPECT_FALSE(paths::isDriveRoot("1:\\"s));
  EXPECT_EQ(paths::driveOf("D:\\movies\\a.avi"s), "D:\\"s);
  EXPECT_EQ(paths::driveOf("\\\\server\\share"s), ""s);
  EXPECT_EQ(paths::fallbackDrive(), "c:\\");
#else
  EXPECT_TRUE(paths::isDriveRoot("/"s));
  EXPECT_FALSE(paths::isDriveRoot("/a"s));
  EXPECT_FALSE(paths::isDriveRoot(""s));
  EXPECT_EQ(paths::driveOf("/movies/a.avi"s), "/"s);
  // A relative path names no drive, even with a separator further on.
  EXPECT_EQ(paths::driveOf("movies/a.avi"s), ""s);
  EXPECT_EQ(paths::fallbackDrive(), "/");
#endif
}

}  // namespace
