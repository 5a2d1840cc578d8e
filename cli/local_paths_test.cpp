// Tests of the command line's paths: made absolute and clean as the commands show them, and what
// stands at them on the real file system (UTF-8 names included).
#include "cli/local_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tesselon;

namespace {

namespace fs = std::filesystem;

// Copies the char8_t text byte for byte into a std::string, the form in which the tested functions
// take and return paths.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Goes through std::u8string because fs::path reads a plain std::string in the ANSI code page on
// Windows, which would garble the Japanese names below.
fs::path fromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

#ifdef _WIN32
constexpr const char* kRoot = "C:\\";
// A macro, not a constant, so that it merges with the string literals beside it: "a" SEP "b" is
// one literal before any + is applied.
#define SEP "\\"
#else
constexpr const char* kRoot = "/";
#define SEP "/"
#endif

// Each row gives an input and its cleaned form. With "/a/x/../b" the parts grow to a, x, then ".."
// takes x away and b follows, giving "/a/b"; in "/../a" there is no part to take, so ".." does
// nothing.
TEST(LocalPaths, AbsolutePathsAreCleanedLexically) {
  const std::string root = kRoot;
  const struct {
    std::string given, absolute;
  } cases[] = {
      {root + "a" SEP "b", root + "a" SEP "b"},
      {root + "a" SEP "." SEP "b", root + "a" SEP "b"},
      {root + "a" SEP SEP "b", root + "a" SEP "b"},
      {root + "a" SEP "x" SEP ".." SEP "b", root + "a" SEP "b"},
      {root + "a" SEP "b" SEP "..", root + "a"},
      {root + ".." SEP "a", root + "a"},                 // never above the root
      {root + "a" SEP "b" SEP, root + "a" SEP "b" SEP},  // a folder's mark stays
      {root + "a" SEP "b" SEP "." SEP, root + "a" SEP "b" SEP},
      {root, root},
      {root + "..", root},
      {root + "名前" SEP "ファイル.txt", root + "名前" SEP "ファイル.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::absolutePath(c.given), c.absolute) << c.given;
}

TEST(LocalPaths, RelativePathsStandInTheCurrentFolder) {
  const std::string current = utf8(fs::current_path());
  // A root already ends with its separator, so adding another would make the expected paths wrong
  // when the tests run there.
  const std::string base = current == kRoot ? current : current + SEP;
  EXPECT_EQ(cli::absolutePath("piece.tsl"), base + "piece.tsl");
  EXPECT_EQ(cli::absolutePath("." SEP "x" SEP ".." SEP "piece.tsl"), base + "piece.tsl");
  // "-" gets no special meaning here; a command that reads it as a stream has to test for it
  // before making the path absolute.
  EXPECT_EQ(cli::absolutePath("-"), base + "-");
  EXPECT_EQ(cli::absolutePath("."), current);
#ifdef _WIN32
  EXPECT_EQ(cli::absolutePath("a/b"), base + "a\\b");
#endif
}

TEST(LocalPaths, TheParentFolderHasNoFinalSeparatorButTheRoot) {
  const std::string root = kRoot;
  EXPECT_EQ(cli::parentFolder(root + "a" SEP "b"), root + "a");
  EXPECT_EQ(cli::parentFolder(root + "b"), root);
  // Only the final mark goes: the backward scan stops at once on the last separator, so the result
  // is "/a/b" and not "/a".
  EXPECT_EQ(cli::parentFolder(root + "a" SEP "b" SEP), root + "a" SEP "b");
  EXPECT_EQ(cli::parentFolder(root), root);
}

TEST(LocalPaths, TellsWhatStandsAtAPath) {
  const fs::path folder = fs::temp_directory_path() / fromUtf8("tesselon_local_paths_テスト");
  // Clears what an interrupted earlier run may have left under this fixed name.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / fromUtf8("データ.bin");
  { std::ofstream(file, std::ios::binary) << "12345"; }

  const cli::PathState ofFile = cli::pathState(utf8(file));
  EXPECT_TRUE(ofFile.exists);
  EXPECT_TRUE(ofFile.isFile);
  EXPECT_FALSE(ofFile.isFolder);
  EXPECT_EQ(ofFile.size, 5);

  const cli::PathState ofFolder = cli::pathState(utf8(folder));
  EXPECT_TRUE(ofFolder.exists);
  EXPECT_FALSE(ofFolder.isFile);
  EXPECT_TRUE(ofFolder.isFolder);

  const cli::PathState missing = cli::pathState(utf8(folder / "none"));
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.isFile);
  EXPECT_FALSE(missing.isFolder);
  // A path through a file is no path: missing, not a failure.
  EXPECT_FALSE(cli::pathState(utf8(file / "below")).exists);
  fs::remove_all(folder);
}

#ifndef _WIN32
TEST(LocalPaths, TheTemporaryFolderIsTmpdirOrTmp) {
  const char* kept = std::getenv("TMPDIR");
  // Copied now, because the setenv and unsetenv calls below may invalidate the pointer from
  // getenv; afterwards `kept` only tells whether the variable was set.
  const std::string keptValue = kept ? kept : "";
  // Taken before TMPDIR changes, since temp_directory_path() reads that variable itself.
  const fs::path folder = fs::temp_directory_path() / "tesselon_local_paths_tmp";
  fs::remove_all(folder);
  fs::create_directories(folder / "real");
  fs::create_directory_symlink(folder / "real", folder / "link");
  // Made canonical because the temporary folder may itself be reached through a link.
  const std::string real = utf8(fs::canonical(folder / "real"));
  setenv("TMPDIR", (utf8(folder / "link") + "/").c_str(), 1);
  EXPECT_EQ(cli::temporaryFolder(), real);  // links resolved, no final separator
  unsetenv("TMPDIR");
  EXPECT_EQ(cli::temporaryFolder(), utf8(fs::canonical("/tmp")));
  if (kept) setenv("TMPDIR", keptValue.c_str(), 1);
  fs::remove_all(folder);
}
#else
TEST(LocalPaths, TheTemporaryFolderIsTheUsersOne) {
  std::string expected = utf8(fs::temp_directory_path());
  // The three characters of a drive root such as "C:\" keep their separator.
  if (expected.size() > 3 && expected.back() == '\\') expected.pop_back();
  EXPECT_EQ(cli::temporaryFolder(), cli::absolutePath(expected));
}
#endif

}  // namespace
