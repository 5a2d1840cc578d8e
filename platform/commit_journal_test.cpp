// The commit journal: a dead run's half-done commit is undone by the next run, a live run's is
// left alone, and the record itself never outlives its commit. Real files, the system's file
// services and real processes, on every system.
#include "platform/commit_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process_probe.h"
#include "platform/run_files.h"
#include "tests/portable/child_run.h"
#include "tests/portable/temp_dir.h"

using namespace tesselon;
using portable::listNames;
using portable::readBytes;

namespace {

// `text` percent-encoded as the record writes names: every byte but letters, digits and "-._~".
std::string percentEncoded(const std::string& text) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  return out;
}

// The record text for `entries`, as commitjournal::write writes it.
std::string recordText(const std::vector<commitjournal::Entry>& entries, bool whole = true) {
  std::string text = "tesselon commit 1\n";
  for (const commitjournal::Entry& e : entries) {
    const std::string name = percentEncoded(e.name);
    const std::string aside = percentEncoded(e.aside);
    if (e.kind == commitjournal::Entry::Kind::kNamed) {
      text += "N\t" + std::string(e.aside.empty() ? "0" : "1") + '\t' + name + '\t' + aside + '\t' +
              std::to_string(e.length) + '\n';
    } else {
      text += "R\t" + name + '\t' + aside + '\n';
    }
  }
  if (whole) text += "end\n";
  return text;
}

std::string asideName(const std::string& name, std::int64_t pid, int n) {
  return runfiles::hiddenName(name, std::to_string(n), "old", pid);
}

std::string pathText(const std::filesystem::path& path) { return portable::utf8Of(path); }

// A folder as a dead run's commit left it midway: the earlier first piece and a surplus piece
// moved aside, the earlier piece 2 still under its name (not yet moved), a new piece 3 named
// where nothing stood, and an earlier checksum file moved aside and not yet replaced.
struct HalfDone {
  portable::TempDir temp;
  std::int64_t pid = portable::deadProcessId();

  explicit HalfDone(bool whole = true) {
    temp.write(asideName("file_0001.tsl", pid, 0), "old 1");
    temp.write("file_0002.tsl", "old 2");
    temp.write(asideName("file_0009.tsl", pid, 5), "old 9");
    temp.write("file_0003.tsl", "new 3");
    temp.write(asideName("movie.avi.sha256", pid, 3), "old sums");
    temp.write("mine.txt", "the user's");
    const std::vector<commitjournal::Entry> entries{
        {commitjournal::Entry::Kind::kNamed, "file_0003.tsl", {}, 5},
        {commitjournal::Entry::Kind::kNamed, "file_0002.tsl", asideName("file_0002.tsl", pid, 1)},
        {commitjournal::Entry::Kind::kNamed, "file_0001.tsl", asideName("file_0001.tsl", pid, 0)},
        {commitjournal::Entry::Kind::kNamed, "movie.avi.sha256",
         asideName("movie.avi.sha256", pid, 3)},
        {commitjournal::Entry::Kind::kRetired, "file_0009.tsl", asideName("file_0009.tsl", pid, 5)},
        // Names the record may not act on.
        {commitjournal::Entry::Kind::kNamed, "../mine.txt", {}},
        {commitjournal::Entry::Kind::kNamed, "mine.txt", asideName("mine.txt", pid + 1, 0)}};
    temp.write(runfiles::hiddenName(std::string("file_0003.tsl"), std::string("0"), "commit", pid),
               recordText(entries, whole));
  }

  std::string folder() const { return pathText(temp.path()); }
};

TEST(CommitJournal, TheNextRunPutsTheEarlierFilesBack) {
  HalfDone folder;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, folder.folder());
  EXPECT_EQ(listNames(folder.temp.path()),
            (std::vector<std::string>{"file_0001.tsl", "file_0002.tsl", "file_0009.tsl", "mine.txt",
                                      "movie.avi.sha256"}));
  EXPECT_EQ(readBytes(folder.temp.file("file_0001.tsl")), "old 1");
  EXPECT_EQ(readBytes(folder.temp.file("file_0002.tsl")), "old 2");
  EXPECT_EQ(readBytes(folder.temp.file("file_0009.tsl")), "old 9");
  EXPECT_EQ(readBytes(folder.temp.file("movie.avi.sha256")), "old sums");
  EXPECT_EQ(readBytes(folder.temp.file("mine.txt")), "the user's");
}

// A record that came from elsewhere (a folder copied with its hidden files) names files of the
// user's: none of a length other than the record's goes, and what the record's run moved aside
// stays for another look.
TEST(CommitJournal, AFileOfAnotherLengthThanTheRecordsStays) {
  portable::TempDir temp;
  const std::int64_t pid = portable::deadProcessId();
  temp.write("thesis.doc", "the user's own work");
  temp.write("report.pdf", "the user's report");
  const std::filesystem::path aside = temp.write(asideName("report.pdf", pid, 0), "older report");
  temp.write(runfiles::hiddenName(std::string("thesis.doc"), std::string("0"), "commit", pid),
             recordText({{commitjournal::Entry::Kind::kNamed, "thesis.doc", {}, 5},
                         {commitjournal::Entry::Kind::kNamed, "report.pdf",
                          paths::nameOf(pathText(aside)), 3}}));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  EXPECT_EQ(commitjournal::undoDeadCommits(*files, pathText(temp.path())),
            std::set<std::int64_t>{pid});
  runfiles::removeLeftovers(*files, pathText(temp.path()));
  EXPECT_EQ(readBytes(temp.file("thesis.doc")), "the user's own work");
  EXPECT_EQ(readBytes(temp.file("report.pdf")), "the user's report");
  EXPECT_EQ(readBytes(aside), "older report");
}

TEST(CommitJournal, ARecordCutShortOnlyGoes) {
  // Cut short, the record was written before anything moved: the run's hidden files go as any
  // dead run's, and no named file is touched.
  HalfDone folder(/*whole=*/false);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, folder.folder());
  EXPECT_EQ(listNames(folder.temp.path()),
            (std::vector<std::string>{"file_0002.tsl", "file_0003.tsl", "mine.txt"}));
}

TEST(CommitJournal, ALiveRunsRecordIsLeftAlone) {
  portable::TempDir temp;
  const std::int64_t self = currentProcessId();
  const std::filesystem::path aside = temp.write(asideName("file_0001.tsl", self, 0), "old 1");
  temp.write("file_0001.tsl", "new 1");
  const std::filesystem::path record = temp.write(
      runfiles::hiddenName(std::string("file_0001.tsl"), std::string("0"), "commit", self),
      recordText(
          {{commitjournal::Entry::Kind::kNamed, "file_0001.tsl", paths::nameOf(pathText(aside))}}));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  EXPECT_TRUE(commitjournal::undoDeadCommits(*files, pathText(temp.path())).empty());
  runfiles::removeLeftovers(*files, pathText(temp.path()));
  EXPECT_TRUE(std::filesystem::exists(record));
  EXPECT_EQ(readBytes(aside), "old 1");
  EXPECT_EQ(readBytes(temp.file("file_0001.tsl")), "new 1");
}

TEST(CommitJournal, WrittenThenFinishedLeavesNothing) {
  portable::TempDir temp;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const std::string path =
      commitjournal::write(*files, pathText(temp.path()), "file_0001.tsl",
                           {{commitjournal::Entry::Kind::kNamed, "a b%\t.tsl",
                             asideName("a b%\t.tsl", currentProcessId(), 0)},
                            {commitjournal::Entry::Kind::kRetired, "file_0002.tsl", ".x"}});
  const std::string text = readBytes(portable::u8path(path));
  EXPECT_TRUE(text.starts_with("tesselon commit 1\nN\t1\ta%20b%25%09.tsl\t")) << text;
  EXPECT_NE(text.find(".old\t-1\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("R\tfile_0002.tsl\t.x\nend\n")) << text;
  commitjournal::finish(*files, path);
  EXPECT_EQ(listNames(temp.path()), std::vector<std::string>());
}

}  // namespace
