// Tests of splitting into a folder that holds an earlier set, run as real programs: a re-split
// leaves exactly the new set (nothing of the earlier one beside it), another file's set is only
// replaced with --force, and a user's files that merely look like pieces stay.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Every file in `folder`, hidden ones included, by name.
QMap<QString, QByteArray> folderFiles(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& n : listFolder(folder)) files.insert(n, readFile(folder + u"/"_s + n));
  return files;
}

QString describe(const QMap<QString, QByteArray>& files) {
  QStringList lines;
  for (auto it = files.begin(); it != files.end(); ++it) {
    lines << it.key() + u" ("_s + QString::number(it.value().size()) + u")"_s;
  }
  return lines.join(u", "_s);
}

// Splits `source` with `options` into OUT/tesselon below the empty folder `out`; the status.
CliRan splitInto(const QString& out, const QString& source, const QStringList& options) {
  QDir().mkpath(out);
  return runCli(QStringList{u"split"_s} + options + QStringList{u"--out"_s, out, source});
}

// What a split of `source` with `options` writes into an empty folder.
QMap<QString, QByteArray> freshSet(const QString& source, const QStringList& options) {
  TempFolder fresh;
  const CliRan ran = splitInto(fresh.path(), source, options);
  EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
  return folderFiles(fresh.file(u"tesselon"_s));
}

struct Resplit {
  const char* name;
  QStringList first;   // the earlier split's options
  bool otherSource;    // the second split is of another file
  QStringList second;  // the second split's options
  int status;          // the second split's exit status
};

void PrintTo(const Resplit& c, std::ostream* os) { *os << c.name; }

class ResplitTest : public ::testing::TestWithParam<Resplit> {};

// After the second split the folder holds exactly what that split writes into an empty folder
// (or, refused, exactly what the first one wrote); what is rebuilt from it is the second file.
TEST_P(ResplitTest, LeavesOneWholeSet) {
  const Resplit& c = GetParam();
  TempFolder temp;
  const QString movie = temp.write(u"src/movie.avi"_s, patternBytes(5300, 31));
  const QString other = temp.write(u"src/other.bin"_s, patternBytes(3900, 32));
  const QString second = c.otherSource ? other : movie;
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  const CliRan first = splitInto(out, movie, c.first);
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  const QMap<QString, QByteArray> before = folderFiles(folder);

  const CliRan ran = splitInto(out, second, c.second);
  EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
  const QMap<QString, QByteArray> after = folderFiles(folder);
  if (c.status != 0) {
    EXPECT_EQ(after, before) << describe(after).toStdString();
    EXPECT_TRUE(ran.err.contains(u"movie.avi"_s) && ran.err.contains(u"file_0001.tsl"_s) &&
                ran.err.contains(u"--force"_s))
        << ran.err.toStdString();
    return;
  }
  const QMap<QString, QByteArray> expected = freshSet(second, c.second);
  EXPECT_EQ(after, expected) << "after: " << describe(after).toStdString()
                             << "\nexpected: " << describe(expected).toStdString();
  // The set left there rebuilds the second file, as a user would rebuild it.
  const bool selfRestoring = c.second.contains(u"--self-restoring"_s);
  const QString rebuilt = temp.file(u"rebuilt"_s);
  const CliRan join =
      runCli({u"join"_s, u"--out"_s, rebuilt,
              folder + (selfRestoring ? u"/"_s + QFileInfo(second).fileName() + u".sh"_s
                                      : u"/file_0001.tsl"_s)});
  EXPECT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(readFile(rebuilt), readFile(second));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResplitTest,
    ::testing::Values(
        Resplit{"chain_larger_pieces", {u"-s"_s, u"0.3"_s}, false, {u"-s"_s, u"2"_s}, 0},
        Resplit{"chain_smaller_pieces", {u"-s"_s, u"2"_s}, false, {u"-s"_s, u"0.4"_s}, 0},
        Resplit{"self_restoring_larger_pieces",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s},
                false,
                {u"-s"_s, u"2"_s, u"--self-restoring"_s},
                0},
        Resplit{"self_restoring_smaller_pieces",
                {u"-s"_s, u"2"_s, u"--self-restoring"_s},
                false,
                {u"-s"_s, u"0.7"_s, u"--self-restoring"_s},
                0},
        Resplit{"chain_with_recovery",
                {u"-s"_s, u"0.3"_s, u"--recovery"_s, u"5"_s},
                false,
                {u"-s"_s, u"2"_s, u"--recovery"_s, u"1"_s},
                0},
        Resplit{"self_restoring_with_recovery",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s, u"--recovery"_s, u"40%"_s},
                false,
                {u"-s"_s, u"2"_s, u"--self-restoring"_s},
                0},
        Resplit{"chain_then_self_restoring",
                {u"-s"_s, u"0.3"_s, u"--recovery"_s, u"2"_s},
                false,
                {u"-s"_s, u"1"_s, u"--self-restoring"_s},
                0},
        Resplit{"self_restoring_then_chain",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s},
                false,
                {u"-s"_s, u"1"_s},
                0},
        // The scripts of the same file's set under other piece names are replaced: the rest of
        // that set goes with them.
        Resplit{"self_restoring_other_piece_names",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s, u"--prefix"_s, u"a_"_s, u"--recovery"_s,
                 u"2"_s},
                false,
                {u"-s"_s, u"1"_s, u"--self-restoring"_s, u"--prefix"_s, u"b_"_s, u"--recovery"_s,
                 u"1"_s},
                0},
        Resplit{"other_file_refused", {u"-s"_s, u"0.3"_s}, true, {u"-s"_s, u"2"_s}, 1},
        Resplit{"other_file_self_restoring_refused",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s, u"--recovery"_s, u"2"_s},
                true,
                {u"-s"_s, u"1"_s},
                1},
        Resplit{"other_file_forced",
                {u"-s"_s, u"0.3"_s, u"--recovery"_s, u"3"_s},
                true,
                {u"-s"_s, u"1"_s, u"--force"_s},
                0},
        Resplit{"other_file_self_restoring_forced",
                {u"-s"_s, u"0.3"_s, u"--self-restoring"_s},
                true,
                {u"-s"_s, u"0.5"_s, u"--self-restoring"_s, u"--force"_s},
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// A user's files beside an earlier set that only look like its files: pieces by name (raw, or
// with a header that no piece of the chain names), checksum and recovery files by name, a
// checksum file that lists the first piece, a script named after the file. The re-split takes
// the earlier set's own files away and leaves every one of these as it was.
struct LookAlike {
  const char* name;
  QStringList options;  // both splits'; the second one's size is larger
};

void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.name; }

class LookAlikeTest : public ::testing::TestWithParam<LookAlike> {};

TEST_P(LookAlikeTest, SurviveAReSplit) {
  const LookAlike& c = GetParam();
  TempFolder temp;
  const QString movie = temp.write(u"src/movie.avi"_s, patternBytes(5300, 41));
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  ASSERT_EQ(splitInto(out, movie, c.options + QStringList{u"-s"_s, u"0.5"_s}).status, 0);
  ASSERT_TRUE(QFile::exists(folder + u"/file_0011.tsl"_s));  // ten full pieces and the end
  // The set's own piece 9 is changed by the user: no longer provably the set's, it stays.
  QMap<QString, QByteArray> users{
      {u"file_0009.tsl"_s, "TSL0013file_0010.tsl my own bytes"},
      {u"file_0012.tsl"_s, patternBytes(500, 42)},
      {u"file_0013.tsl"_s, "TSE0009movie.avi the user's"},
      {u"file_0020.tsl"_s, "TSB0013file_0021.tsl looks like a first piece"},
      {u"notes.sha256"_s,
       QByteArray(64, 'a') + "  file_0001.tsl\n" + QByteArray(64, 'b') + "  movie.avi\n"},
      {u"movie.avi~7.sha256"_s, "my sums"},
      {u"movie.avi.vol9+9.par2"_s, "PAR2 of mine"},
      {u"file_0001.tsl.par2"_s, patternBytes(300, 43)}};
  if (!c.options.contains(u"--self-restoring"_s)) users.insert(u"movie.avi.bat"_s, "@echo mine");
  for (auto it = users.begin(); it != users.end(); ++it)
    temp.write(u"out/tesselon/"_s + it.key(), it.value());

  const CliRan ran = splitInto(out, movie, c.options + QStringList{u"-s"_s, u"2"_s});
  ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
  QMap<QString, QByteArray> expected = freshSet(movie, c.options + QStringList{u"-s"_s, u"2"_s});
  for (auto it = users.begin(); it != users.end(); ++it) expected.insert(it.key(), it.value());
  const QMap<QString, QByteArray> after = folderFiles(folder);
  EXPECT_EQ(after, expected) << "after: " << describe(after).toStdString()
                             << "\nexpected: " << describe(expected).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, LookAlikeTest,
                         ::testing::Values(LookAlike{"chain", {}},
                                           LookAlike{"chain_with_recovery",
                                                     {u"--recovery"_s, u"2"_s}},
                                           LookAlike{"self_restoring", {u"--self-restoring"_s}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of the same name from another folder is the same file split again: its set is
// replaced without asking, whole.
TEST(ResplitSameName, AnotherFileOfTheSameNameReplacesTheSetWhole) {
  TempFolder temp;
  const QString a = temp.write(u"a/movie.avi"_s, patternBytes(5300, 51));
  const QString b = temp.write(u"b/movie.avi"_s, patternBytes(2100, 52));
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  ASSERT_EQ(splitInto(out, a, {u"-s"_s, u"0.5"_s}).status, 0);
  const CliRan ran = splitInto(out, b, {u"-s"_s, u"0.5"_s});
  ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
  EXPECT_EQ(folderFiles(folder), freshSet(b, {u"-s"_s, u"0.5"_s}));
}

// The same bytes split again from standard input (`split --name NAME -`) over an earlier, longer
// set: the folder holds exactly what a split of the file with the second options writes into an
// empty folder. A set of another file goes with --force only.
struct StreamResplit {
  const char* name;
  QStringList first;   // the earlier split's options (of the file)
  bool otherSource;    // the stream holds another file's bytes
  QStringList second;  // the stream split's options
  int status;          // the stream split's exit status
};

void PrintTo(const StreamResplit& c, std::ostream* os) { *os << c.name; }

class StreamResplitTest : public ::testing::TestWithParam<StreamResplit> {};

TEST_P(StreamResplitTest, LeavesOneWholeSet) {
  const StreamResplit& c = GetParam();
  TempFolder temp;
  const QString movie = temp.write(u"src/movie.avi"_s, patternBytes(5300, 61));
  const QString other = temp.write(u"src/other.bin"_s, patternBytes(3900, 62));
  const QString second = c.otherSource ? other : movie;
  const QString out = temp.file(u"out"_s), folder = out + u"/tesselon"_s;
  const CliRan first = splitInto(out, movie, c.first);
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  const QMap<QString, QByteArray> before = folderFiles(folder);

  QProcessEnvironment env = japaneseEnvironment();
  env.insert(u"CLI"_s, QString::fromUtf8(TESSELON_CLI_PATH));
  const ProgramRun ran = runProgramIn(
      env, u"/bin/bash"_s,
      QStringList{u"-c"_s, uR"(set -o pipefail; cat "$0" | "$CLI" "$@")"_s, second, u"split"_s,
                  u"--name"_s, QFileInfo(second).fileName(), u"--out"_s, out} +
          c.second + QStringList{u"-"_s},
      120000);
  EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
  const QMap<QString, QByteArray> after = folderFiles(folder);
  if (c.status != 0) {
    EXPECT_EQ(after, before) << describe(after).toStdString();
    EXPECT_TRUE(ran.err.contains(u"--force"_s)) << ran.err.toStdString();
    return;
  }
  const QMap<QString, QByteArray> expected =
      freshSet(second, QStringList(c.second).filter(QRegularExpression(u"^(?!--force$)"_s)));
  EXPECT_EQ(after, expected) << "after: " << describe(after).toStdString()
                             << "\nexpected: " << describe(expected).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamResplitTest,
    ::testing::Values(
        StreamResplit{"chain", {u"-s"_s, u"0.3"_s}, false, {u"-s"_s, u"2"_s}, 0},
        StreamResplit{"chain_with_recovery",
                      {u"-s"_s, u"0.3"_s, u"--recovery"_s, u"5"_s},
                      false,
                      {u"-s"_s, u"2"_s, u"--recovery"_s, u"1"_s},
                      0},
        StreamResplit{"self_restoring_with_recovery",
                      {u"-s"_s, u"0.3"_s, u"--self-restoring"_s, u"--recovery"_s, u"40%"_s},
                      false,
                      {u"-s"_s, u"0.7"_s, u"--self-restoring"_s, u"--recovery"_s, u"10%"_s},
                      0},
        StreamResplit{"chain_then_self_restoring",
                      {u"-s"_s, u"0.3"_s, u"--recovery"_s, u"2"_s},
                      false,
                      {u"-s"_s, u"1"_s, u"--self-restoring"_s},
                      0},
        StreamResplit{"other_file_refused", {u"-s"_s, u"0.3"_s}, true, {u"-s"_s, u"2"_s}, 1},
        StreamResplit{"other_file_forced",
                      {u"-s"_s, u"0.3"_s, u"--self-restoring"_s, u"--recovery"_s, u"3"_s},
                      true,
                      {u"-s"_s, u"1"_s, u"--self-restoring"_s, u"--force"_s},
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
