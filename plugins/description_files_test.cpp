// The readers of the plugin folder and of description files, on real folders and files: the
// catalogue's listing, the whole description for the tool tip, and the launch's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"
#include "tests/portable/temp_dir.h"

using namespace tesselon;
using Names = std::vector<std::string>;

namespace {

// `folder` as the program names folders: UTF-8, ending in a separator.
std::string folderText(const std::filesystem::path& folder) {
  // Joining with an empty path adds the trailing separator, so /tmp/t becomes /tmp/t/.
  return portable::utf8Of(folder / "");
}

Names entriesOf(FileServices& files, const std::filesystem::path& root) {
  return catalogueEntries(files, folderText(root), '/');
}

std::string readWhole(FileServices& files, const std::string& path) {
  return readWholeDescription(files, path);
}

std::optional<std::string> tipOf(const std::string& text) { return findTooltip(text, "x").tip; }

bool endsWithTspIgnoringCase(std::string name) {
  // A shorter name would make size() - 4 wrap around, and substr would throw.
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Folds ASCII letters only, so "C.TSP" counts as ending in ".tsp" while the bytes of other
  // characters stay as they are.
  for (char& c : end) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return end == ".tsp";
}

// The description of the worked example, line by line.
const std::string kPackTsp =
    "<tooltiptext:Packs the selected file, then checks the archive>\r\n"
    "<path:tools\\packer.exe>\r\n"
    "<option:-m %c>\r\n"
    "<option:-o %d%n.pak>\r\n"
    "\"<option:-x a,b>\"\r\n"
    "<option:%f>\r\n";

// The window state of the worked example, Windows paths.
LaunchInputs windowsInputs() {
  LaunchInputs in;
  // Ends in the separator because buildLaunch puts the root straight before a "<path:" value.
  in.plugroot = R"(D:\util\)";
  // In member order: caption, area, cbox, selectedName, separator. The area has no final
  // backslash, so "%d" has to add it.
  in.values = {R"(D:\data\movie.avi)", R"(D:\data)", "fast", "movie.avi", '\\'};
  return in;
}

// The names that the folder's own listing gives, in its order, keeping those that the
// catalogue keeps.
Names unsortedListing(const std::filesystem::path& folder) {
  // The order of a directory_iterator is unspecified, so no test can write it down as a constant;
  // the folder is walked here to obtain it.
  Names names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = portable::utf8Of(entry.path().filename());
    // is_regular_file looks through links and rejects folders, so a folder called x.tsp is left
    // out whatever its name ends in.
    if (entry.is_regular_file() && !name.starts_with(".") && endsWithTspIgnoringCase(name)) {
      names.push_back(name);
    }
  }
  return names;
}

// Of the seven files written, three qualify. The others fail on the extension, on the leading dot,
// or by lying in a subfolder or outside the plugin folder.
TEST(CatalogueEntries, ListsOrdinaryTspFilesInTheListingsOrder) {
  portable::TempDir root;
  root.write("plugin/b.tsp", "<path:b>");
  root.write("plugin/a.tsp", "<path:a>");
  root.write("plugin/c.txt", "");
  root.write("plugin/.hidden.tsp", "");
  root.write("plugin/C.TSP", "");
  root.write("plugin/d.tsp.bak", "");
  root.write("plugin/x.tsp/inner.tsp", "");  // a folder named like a description
  root.write("elsewhere.tsp", "");
  auto files = makeSystemFileServices();
  Names entries = entriesOf(*files, root.path());

  // A copy is sorted, so that `entries` keeps the order it came in for the second comparison. In
  // byte order the capital "C.TSP" sorts first.
  Names sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Names{"C.TSP", "a.tsp", "b.tsp"}));
  EXPECT_EQ(entries, unsortedListing(root.file("plugin")));
}

TEST(CatalogueEntries, NoPluginWhenNothingMatches) {
  portable::TempDir root;
  auto files = makeSystemFileServices();
  const std::filesystem::path plugroot = root.path();
  const Names none{"No Plugin"};
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "no plugin folder";

  std::filesystem::create_directories(root.file("plugin"));
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "empty plugin folder";

  // Three near misses: a wrong extension, a hidden name, and a folder whose name would match.
  root.write("plugin/readme.txt", "");
  root.write("plugin/.secret.tsp", "");
  std::filesystem::create_directories(root.file("plugin/folder.tsp"));
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "nothing that matches";

  // A plugin "folder" that is a file.
  portable::TempDir other;
  other.write("plugin", "not a folder");
  EXPECT_EQ(entriesOf(*files, other.path()), none);
}

TEST(CatalogueEntries, FollowsLinksToDescriptionFiles) {
  portable::TempDir root;
  const std::filesystem::path target = root.write("real/shared.tsp", "<path:x>");
  std::filesystem::create_directories(root.file("plugin"));
  // With an error_code the call reports a refusal instead of throwing, so a system that forbids
  // links skips the test rather than failing it.
  std::error_code error;
  std::filesystem::create_symlink(target, root.file("plugin/linked.tsp"), error);
  if (error) GTEST_SKIP() << "this system makes no links here: " << error.message();
  // This link's target does not exist, so it must be missing from the listing although its name
  // matches.
  std::filesystem::create_symlink(root.file("gone"), root.file("plugin/dangling.tsp"), error);
  ASSERT_FALSE(error) << error.message();
  auto files = makeSystemFileServices();
  EXPECT_EQ(entriesOf(*files, root.path()), Names{"linked.tsp"});
}

TEST(ReadWholeDescription, ReadsEveryByteThroughTheCodePage) {
  portable::TempDir temp;
  const std::string text = "<tooltiptext:動画を圧縮し、\r\n確かめます>";
  // Written on Japanese Windows: Windows-31J, two bytes a character.
  const std::string cp932 =
      portable::utf8Of(temp.write("old.tsp", *codepage::encodeWindows31J(text)));
  const std::string utf8 = portable::utf8Of(temp.write("new.tsp", text));
  auto files = makeSystemFileServices();
  // Both files hold the same text in different encodings, so the decoded results must be equal,
  // line break included.
  for (const std::string& path : {cp932, utf8}) {
    const std::string got = readWhole(*files, path);
    EXPECT_EQ(got, text) << path;
    EXPECT_EQ(tipOf(got), "動画を圧縮し、\r\n確かめます");
    // Number 1 is free again only if the description was closed after reading.
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadWholeDescription, ReadsALargeFileToItsLastByte) {
  portable::TempDir temp;
  // The tag stands behind 300000 filler bytes, so a read that stopped early would lose the tip.
  const std::string bytes = std::string(300000, 'x') + "<tooltiptext:at the end>";
  auto files = makeSystemFileServices();
  const std::string got = readWhole(*files, portable::utf8Of(temp.write("big.tsp", bytes)));
  EXPECT_EQ(tipOf(got), "at the end");
}

// A missing file, a folder and an empty path all end in the same way: readWholeDescription catches
// the RuntimeFailure, drops the bytes and decodes an empty text.
TEST(ReadWholeDescription, UnreadableFilesGiveTheEmptyTextAndStayClosed) {
  portable::TempDir temp;
  auto files = makeSystemFileServices();
  for (const std::string& path :
       {portable::utf8Of(temp.file("missing.tsp")), portable::utf8Of(temp.path()), std::string()}) {
    EXPECT_EQ(readWhole(*files, path), "") << path;
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

TEST(ReadWholeDescription, LeavesOtherOpenFilesAlone) {
  portable::TempDir temp;
  auto files = makeSystemFileServices();
  const std::string other = portable::utf8Of(temp.write("other", "abc"));
  // Number 1 is taken first, so the description has to be read under another number. Afterwards 2
  // must be free, and file 1 must still deliver its content from the first byte.
  files->open(1, other, OpenMode::kBinaryRead);
  EXPECT_EQ(readWhole(*files, portable::utf8Of(temp.write("a.tsp", "<tooltiptext:t>"))),
            "<tooltiptext:t>");
  EXPECT_EQ(files->freeNumber(), 2);
  EXPECT_EQ(files->readBytes(1, 3), "abc");
}

TEST(ReadLaunch, ReadsTheDescriptionFileThroughTheCodePage) {
  portable::TempDir temp;
  std::string description = kPackTsp;
  // Puts non-ASCII text into an option, so that the UTF-8 and the Windows-31J bytes differ and a
  // wrong decoding would show in the command line.
  description.replace(description.find("-m %c"), 5, "-m %c -t 圧縮");
  auto files = makeSystemFileServices();
  for (const std::string& bytes : {description, *codepage::encodeWindows31J(description)}) {
    const std::string path = portable::utf8Of(temp.write("pack.tsp", bytes));
    LaunchTrace trace;
    Launch launch = readLaunch(*files, path, windowsInputs(), trace);
    EXPECT_EQ(
        launch.commandLine.text(),
        R"("D:\util\tools\packer.exe" -m fast -t 圧縮 -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)");
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

// Unlike readWholeDescription, readLaunch lets the failure through to its caller, and number 1
// must be free afterwards.
TEST(ReadLaunch, FailuresCloseTheDescription) {
  portable::TempDir temp;
  auto files = makeSystemFileServices();
  LaunchTrace trace;
  const std::string broken =
      portable::utf8Of(temp.write("broken.tsp", "<path:p.exe>\r\n<option:-x a,b>\r\n"));
  // The file itself reads well here. The unquoted comma cuts the option into "<option:-x a" and
  // "b>", so the first field has no ">" and buildLaunch throws.
  EXPECT_THROW(readLaunch(*files, broken, windowsInputs(), trace), RuntimeFailure);
  EXPECT_EQ(files->freeNumber(), 1);
  // These paths fail earlier, while the file is opened or read, before any field is looked at.
  for (const std::string& path :
       {portable::utf8Of(temp.file("missing.tsp")), portable::utf8Of(temp.path()),
        portable::utf8Of(temp.file("Plugin"))}) {
    EXPECT_THROW(readLaunch(*files, path, windowsInputs(), trace), RuntimeFailure) << path;
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

}  // namespace
