// Tests of the commit record: a dead run's half-done commit is undone by the next run's clearing
// of leftovers, on a real folder; a record cut short, a live run's record and names the record
// may not act on are left as they must be.
#include "platform/commit_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "platform/paths.h"
#include "platform/run_files.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// The record text for `entries`, as commitjournal::write writes it.
QByteArray recordText(const std::vector<commitjournal::Entry>& entries, bool whole = true) {
  QByteArray text = "tesselon commit 1\n";
  for (const commitjournal::Entry& e : entries) {
    const QByteArray name = QByteArray::fromStdString(e.name).toPercentEncoding();
    const QByteArray aside = QByteArray::fromStdString(e.aside).toPercentEncoding();
    if (e.kind == commitjournal::Entry::Kind::kNamed) {
      text += "N\t" + QByteArray(e.aside.empty() ? "0" : "1") + '\t' + name + '\t' + aside +
              '\t' + QByteArray::number(e.length) + '\n';
    } else {
      text += "R\t" + name + '\t' + aside + '\n';
    }
  }
  if (whole) text += "end\n";
  return text;
}

QString asideName(const QString& name, qint64 pid, int n) {
  return runfiles::hiddenName(name, QString::number(n), "old", pid);
}
std::string asideText(const QString& name, qint64 pid, int n) {
  return asideName(name, pid, n).toStdString();
}

// A folder as a dead run's commit left it midway: the earlier first piece and a surplus piece
// moved aside, the earlier piece 2 still under its name (not yet moved), a new piece 3 named
// where nothing stood, and an earlier checksum file moved aside and not yet replaced.
struct HalfDone {
  TempFolder temp;
  qint64 pid = deadPid();
  QString record;

  explicit HalfDone(bool whole = true) {
    temp.write(asideName(u"file_0001.tsl"_s, pid, 0), "old 1");
    temp.write(u"file_0002.tsl"_s, "old 2");
    temp.write(asideName(u"file_0009.tsl"_s, pid, 5), "old 9");
    temp.write(u"file_0003.tsl"_s, "new 3");
    temp.write(asideName(u"movie.avi.sha256"_s, pid, 3), "old sums");
    temp.write(u"mine.txt"_s, "the user's");
    const std::vector<commitjournal::Entry> entries{
        {commitjournal::Entry::Kind::kNamed, "file_0003.tsl", {}, 5},
        {commitjournal::Entry::Kind::kNamed, "file_0002.tsl",
         asideText(u"file_0002.tsl"_s, pid, 1)},
        {commitjournal::Entry::Kind::kNamed, "file_0001.tsl",
         asideText(u"file_0001.tsl"_s, pid, 0)},
        {commitjournal::Entry::Kind::kNamed, "movie.avi.sha256",
         asideText(u"movie.avi.sha256"_s, pid, 3)},
        {commitjournal::Entry::Kind::kRetired, "file_0009.tsl",
         asideText(u"file_0009.tsl"_s, pid, 5)},
        // Names the record may not act on.
        {commitjournal::Entry::Kind::kNamed, "../mine.txt", {}},
        {commitjournal::Entry::Kind::kNamed, "mine.txt", asideText(u"mine.txt"_s, pid + 1, 0)}};
    record = temp.write(runfiles::hiddenName(u"file_0003.tsl"_s, u"0"_s, "commit", pid),
                        recordText(entries, whole));
  }
};

TEST(CommitJournal, TheNextRunPutsTheEarlierFilesBack) {
  HalfDone folder;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, folder.temp.path());
  EXPECT_EQ(listFolder(folder.temp.path()),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0009.tsl"_s, u"mine.txt"_s,
                         u"movie.avi.sha256"_s}));
  EXPECT_EQ(readFile(folder.temp.file(u"file_0001.tsl"_s)), "old 1");
  EXPECT_EQ(readFile(folder.temp.file(u"file_0002.tsl"_s)), "old 2");
  EXPECT_EQ(readFile(folder.temp.file(u"file_0009.tsl"_s)), "old 9");
  EXPECT_EQ(readFile(folder.temp.file(u"movie.avi.sha256"_s)), "old sums");
  EXPECT_EQ(readFile(folder.temp.file(u"mine.txt"_s)), "the user's");
}

// A record that came from elsewhere (a folder copied with its hidden files) names files of the
// user's: none of a length other than the record's goes, and what the record's run moved aside
// stays for another look.
TEST(CommitJournal, AFileOfAnotherLengthThanTheRecordsStays) {
  TempFolder temp;
  const qint64 pid = deadPid();
  temp.write(u"thesis.doc"_s, "the user's own work");
  temp.write(u"report.pdf"_s, "the user's report");
  const QString aside = temp.write(asideName(u"report.pdf"_s, pid, 0), "older report");
  temp.write(
      runfiles::hiddenName(u"thesis.doc"_s, u"0"_s, "commit", pid),
      recordText({{commitjournal::Entry::Kind::kNamed, "thesis.doc", {}, 5},
                  {commitjournal::Entry::Kind::kNamed, "report.pdf", paths::nameOf(aside.toStdString()), 3}}));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  EXPECT_EQ(commitjournal::undoDeadCommits(*files, temp.path()), std::set<std::int64_t>{pid});
  runfiles::removeLeftovers(*files, temp.path());
  EXPECT_EQ(readFile(temp.file(u"thesis.doc"_s)), "the user's own work");
  EXPECT_EQ(readFile(temp.file(u"report.pdf"_s)), "the user's report");
  EXPECT_EQ(readFile(aside), "older report");
}

TEST(CommitJournal, ARecordCutShortOnlyGoes) {
  // Cut short, the record was written before anything moved: the run's hidden files go as any
  // dead run's, and no named file is touched.
  HalfDone folder(/*whole=*/false);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, folder.temp.path());
  EXPECT_EQ(listFolder(folder.temp.path()),
            QStringList({u"file_0002.tsl"_s, u"file_0003.tsl"_s, u"mine.txt"_s}));
}

TEST(CommitJournal, ALiveRunsRecordIsLeftAlone) {
  TempFolder temp;
  const qint64 self = ::getpid();
  const QString aside = temp.write(asideName(u"file_0001.tsl"_s, self, 0), "old 1");
  temp.write(u"file_0001.tsl"_s, "new 1");
  const QString record = temp.write(
      runfiles::hiddenName(u"file_0001.tsl"_s, u"0"_s, "commit", self),
      recordText({{commitjournal::Entry::Kind::kNamed, "file_0001.tsl", paths::nameOf(aside.toStdString())}}));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  EXPECT_TRUE(commitjournal::undoDeadCommits(*files, temp.path()).empty());
  runfiles::removeLeftovers(*files, temp.path());
  EXPECT_TRUE(QFile::exists(record));
  EXPECT_EQ(readFile(aside), "old 1");
  EXPECT_EQ(readFile(temp.file(u"file_0001.tsl"_s)), "new 1");
}

TEST(CommitJournal, WrittenThenFinishedLeavesNothing) {
  TempFolder temp;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const QString path =
      commitjournal::write(*files, temp.path(), u"file_0001.tsl"_s,
                           {{commitjournal::Entry::Kind::kNamed, "a b%\t.tsl",
                             asideText(u"a b%\t.tsl"_s, ::getpid(), 0)},
                            {commitjournal::Entry::Kind::kRetired, "file_0002.tsl", ".x"}});
  const QByteArray text = readFile(path);
  EXPECT_TRUE(text.startsWith("tesselon commit 1\nN\t1\ta%20b%25%09.tsl\t")) << text.toStdString();
  EXPECT_TRUE(text.contains(".old\t-1\n")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("R\tfile_0002.tsl\t.x\nend\n")) << text.toStdString();
  commitjournal::finish(*files, path);
  EXPECT_EQ(listFolder(temp.path()), QStringList());
}

}  // namespace
