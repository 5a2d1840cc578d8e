// Tests of tesselon-cli's conventions, run as the real program: --version and --help at every
// level, the exit status of each kind of failure, the progress line on a real terminal (through
// `script`) and its absence through a pipe.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// The path is compiled in, so the tests start the built program itself and never call its command
// functions directly.
const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// What one run gave. After cli the two streams stand apart; after onTerminal whatever the command
// wrote to the terminal, messages included, is in `out`, since a terminal has a single output.
struct CliRun {
  int status;
  QString out;
  QString err;
};

// Captures each stream in a buffer of its own and decodes it as UTF-8, which the comparisons with
// Japanese text below rely on.
CliRun cli(const QStringList& arguments, const QString& workingFolder = {}) {
  QByteArray out, err;
  int status = runProgram(kCli, arguments, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// `command` run by `sh -c` on a new pseudo-terminal (util-linux `script`): what the terminal
// showed, and the command's exit status.
CliRun onTerminal(const QString& command, const QString& workingFolder) {
  QByteArray out, err;
  // -q keeps the start and end notes of `script` out of the output, -e hands on the command's exit
  // status and -c gives the command. The typescript goes to /dev/null so that no extra file turns
  // up in the working folder.
  int status =
      runProgram(u"script"_s, {u"-qec"_s, command, u"/dev/null"_s}, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// For the text that `sh -c` reads: inside single quotes the shell leaves spaces and `$` alone. The
// path itself must not contain a single quote, which would end the quoting early.
QString quoted(const QString& path) { return u"'"_s + path + u"'"_s; }

// Compares the whole output, so an extra line or word fails the test. The pattern at the end then
// holds the macro itself to three numbers: "1.2.3" passes, "1.2" or "1.2.3-rc" does not.
TEST(CliConventions, VersionComesFromTheProjectVersion) {
  for (const char* option : {"--version", "-V"}) {
    CliRun run = cli({QString::fromLatin1(option)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toStdString(), "tesselon-cli " TESSELON_VERSION "\n");
    EXPECT_TRUE(run.err.isEmpty());
  }
  EXPECT_TRUE(QString::fromLatin1(TESSELON_VERSION)
                  .contains(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_s)));
}

TEST(CliConventions, HelpAtEveryLevelGoesToStandardOutput) {
  // Each pair is a command line and the words its help must mention. The entry with `-h --fast`
  // shows that a request for help wins over a later unknown option, which without -h is a usage
  // error with status 2.
  const std::pair<QStringList, QStringList> cases[] = {
      {{u"--help"_s}, {u"split"_s, u"join"_s, u"verify"_s, u"終了ステータス"_s}},
      {{u"-h"_s}, {u"--version"_s}},
      {{u"split"_s, u"--help"_s},
       {u"--size"_s, u"KiB"_s, u"--number"_s, u"--no-sync"_s, u"--no-checksum"_s, u"--quiet"_s,
        u"--verbose"_s}},
      {{u"split"_s, u"-h"_s, u"--fast"_s}, {u"--size"_s}},
      {{u"join"_s, u"--help"_s}, {u"--out"_s, u"標準出力"_s, u"--no-sync"_s}},
      {{u"verify"_s, u"-h"_s}, {u"--quiet"_s}},
  };
  for (const auto& [arguments, mentions] : cases) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    CliRun run = cli(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.startsWith(u"使い方: tesselon-cli"_s)) << run.out.toStdString();
    for (const QString& m : mentions) EXPECT_TRUE(run.out.contains(m)) << m.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  }
}

// The source is named "-s", which is also the short form of --size, so only the "--" makes it an
// operand. It is given relative to the working folder, because an absolute path would not begin
// with a dash.
TEST(CliConventions, DoubleDashEndsTheOptions) {
  TempFolder temp;
  const QByteArray source = patternBytes(3000, 4);
  temp.write(u"-s"_s, source);
  // A size without a unit counts in thousands of bytes: 3000 bytes at --size=1 fill exactly three
  // pieces of 1000, which is why a further end piece without data follows.
  CliRun run = cli({u"split"_s, u"--size=1"_s, u"--"_s, u"-s"_s}, temp.path());
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  // Three full pieces and the end piece, which carries the name and no data, and "-s.sha256".
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)).size(), 5);
  // The name "-s" is not given here; the join takes it from the chain and puts the rebuilt file
  // beside the pieces.
  CliRun joined = cli({u"join"_s, u"--"_s, u"tesselon/file_0001.tsl"_s}, temp.path());
  EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
  EXPECT_EQ(readFile(temp.file(u"tesselon/-s"_s)), source);
}

// Every kind of failure: its exit status, one message on standard error in the shape
// "tesselon-cli: SUBJECT: reason", nothing on standard output, and nothing created.
struct FailureCase {
  // Also the source of the test's name, so two cases must still differ once their spaces and
  // punctuation have become underscores.
  const char* what;
  QStringList arguments;  // "FILE": an existing 450000-byte file, "DIR": its folder
  int status;
  QString mentions;  // "DIR" in it stands for the folder too
};

class CliFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each case gets a fresh folder with one ordinary file and one small chain, so the cases do not
// depend on each other or on their order.
TEST_P(CliFailureTest, ExitsWithItsStatusAndOneMessage) {
  const FailureCase& c = GetParam();
  TempFolder temp;
  const QString file = temp.write(u"movie.avi"_s, patternBytes(450000));
  // A chain written by hand. The digits match the length of the name after them: 13 for
  // "file_0002.tsl", 9 for "movie.avi". The cases that join it expect the message to name the
  // second file, not the one given on the command line.
  temp.write(u"tesselon-chain/file_0001.tsl"_s, "TSB0013file_0002.tsl" + patternBytes(100));
  temp.write(u"tesselon-chain/file_0002.tsl"_s, "TSX0009movie.avi");
  // Taken after the whole setup and just before the run, so that any difference at the end comes
  // from the program.
  const QStringList before = listFolder(temp.path());
  QStringList arguments;
  for (const QString& a : c.arguments) {
    QString resolved = a;
    // Replaces inside the argument, so "DIR/none.avi" becomes a path in the temporary folder,
    // while an argument with neither word stays as it is.
    resolved.replace(u"FILE"_s, file).replace(u"DIR"_s, temp.path());
    arguments.append(resolved);
  }
  CliRun run = cli(arguments);
  QString mentions = c.mentions;
  // Only DIR is replaced here; a case that expects the file's path has to write it as
  // "DIR/movie.avi".
  mentions.replace(u"DIR"_s, temp.path());
  EXPECT_EQ(run.status, c.status) << run.err.toStdString();
  // The second form is for a run without a command, which is answered with the usage text instead
  // of a message with the program's name in front.
  EXPECT_TRUE(run.err.startsWith(u"tesselon-cli: "_s) || run.err.startsWith(u"使い方"_s))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(mentions)) << run.err.toStdString();
  EXPECT_TRUE(run.err.endsWith(u'\n'));
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  EXPECT_EQ(listFolder(temp.path()), before);
}

// Some usage cases name pieces that do not exist, such as a.tsl, and still expect 2: the command
// line is judged before files are looked at. "-5" after --size has to be read as its value, not as
// an option, and "-qv" as two switches. /proc serves as the unwritable folder because not even
// root can create a folder there.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailureTest,
    ::testing::Values(
        // Usage errors: 2, and a pointer to the help.
        FailureCase{"no command", {}, 2, u"使い方"_s},
        FailureCase{"unknown command", {u"cut"_s, u"FILE"_s}, 2, u"知らないコマンドです: cut"_s},
        FailureCase{"unknown top option", {u"--fast"_s}, 2, u"知らないオプションです: --fast"_s},
        FailureCase{"no file", {u"split"_s}, 2, u"tesselon-cli: split: ファイルを指定"_s},
        FailureCase{"two files", {u"split"_s, u"FILE"_s, u"FILE"_s}, 2, u"一つだけ"_s},
        FailureCase{
            "unknown option",
            {u"split"_s, u"--fast"_s, u"FILE"_s},
            2,
            u"tesselon-cli: split: 知らないオプションです: --fast\n詳しくは tesselon-cli split --help"_s},
        FailureCase{"unknown short option", {u"join"_s, u"-x"_s, u"FILE"_s}, 2, u": -x"_s},
        FailureCase{"size without value",
                    {u"split"_s, u"FILE"_s, u"--size"_s},
                    2,
                    u"--size には値が要ります"_s},
        FailureCase{"switch with a value",
                    {u"split"_s, u"--self-restoring=yes"_s, u"FILE"_s},
                    2,
                    u"--self-restoring は値をとりません"_s},
        FailureCase{"size with garbage",
                    {u"split"_s, u"--size"_s, u"1abc"_s, u"FILE"_s},
                    2,
                    u"「1abc」は読めません"_s},
        FailureCase{"size 0", {u"split"_s, u"--size=0"_s, u"FILE"_s}, 2, u"「0」"_s},
        FailureCase{"negative size", {u"split"_s, u"--size"_s, u"-5"_s, u"FILE"_s}, 2, u"「-5」"_s},
        FailureCase{
            "size too large", {u"split"_s, u"-s"_s, u"1e20"_s, u"FILE"_s}, 2, u"大きすぎます"_s},
        FailureCase{"number 0", {u"split"_s, u"-n"_s, u"0"_s, u"FILE"_s}, 2, u"--number"_s},
        FailureCase{"number not a number", {u"split"_s, u"--number=3x"_s, u"FILE"_s}, 2, u"3x"_s},
        FailureCase{"size and number",
                    {u"split"_s, u"-n"_s, u"3"_s, u"-s"_s, u"1M"_s, u"FILE"_s},
                    2,
                    u"一緒に使えません"_s},
        FailureCase{
            "quiet and verbose", {u"join"_s, u"-qv"_s, u"FILE"_s}, 2, u"一緒に使えません"_s},
        FailureCase{"repair two pieces", {u"repair"_s, u"a.tsl"_s, u"b.tsl"_s}, 2, u"一つだけ"_s},
        FailureCase{"verify an option it lacks",
                    {u"verify"_s, u"--size"_s, u"1"_s, u"a.tsl"_s},
                    2,
                    u"--size"_s},
        // Failures of the work: 1, with the file concerned.
        FailureCase{
            "missing file", {u"split"_s, u"DIR/none.avi"_s}, 1, u"tesselon-cli: DIR/none.avi: "_s},
        FailureCase{"a folder", {u"split"_s, u"DIR"_s}, 1, u"tesselon-cli: DIR"_s},
        FailureCase{"missing output folder",
                    {u"split"_s, u"--out"_s, u"DIR/none"_s, u"FILE"_s},
                    1,
                    u"tesselon-cli: DIR/none"_s},
        FailureCase{"unwritable output folder",
                    {u"split"_s, u"-o"_s, u"/proc"_s, u"FILE"_s},
                    1,
                    u"tesselon-cli: /proc/tesselon: "_s},
        FailureCase{"bad prefix", {u"split"_s, u"--prefix"_s, u"a/b"_s, u"FILE"_s}, 1, u"a/b"_s},
        FailureCase{"join a missing piece",
                    {u"join"_s, u"DIR/none.tsl"_s},
                    1,
                    u"tesselon-cli: DIR/none.tsl: 見つかりません。"_s},
        FailureCase{"join a file that is no piece",
                    {u"join"_s, u"FILE"_s},
                    1,
                    u"tesselon-cli: DIR/movie.avi: Tesselon の分割ファイルではありません。"_s},
        FailureCase{"join a broken chain",
                    {u"join"_s, u"DIR/tesselon-chain/file_0001.tsl"_s},
                    1,
                    u"tesselon-cli: DIR/tesselon-chain/file_0002.tsl: 不正です。"_s},
        FailureCase{"stream a broken chain",
                    {u"join"_s, u"-o"_s, u"-"_s, u"DIR/tesselon-chain/file_0001.tsl"_s},
                    1,
                    u"tesselon-cli: DIR/tesselon-chain/file_0002.tsl: 不正です。"_s},
        FailureCase{"verify a file that is no piece",
                    {u"verify"_s, u"FILE"_s},
                    1,
                    u"tesselon-cli: DIR/movie.avi: Tesselon の分割ファイルではありません。"_s}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "size 0"
      // becomes "size_0".
      std::string name;
      // The cast matters because isalnum is undefined for a negative char.
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

class CliOnATerminal : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running, so these tests show as skipped, not
  // failed, where `script` is missing.
  void SetUp() override {
    if (QStandardPaths::findExecutable(u"script"_s).isEmpty()) {
      GTEST_SKIP() << "util-linux script is not installed";
    }
  }
};

// Uses one folder for three splits: with progress, quiet, and through a pipe. The later two need
// prefixes of their own beside the first set, and the name of the third checksum file depends on
// the first set being there.
TEST_F(CliOnATerminal, ASplitDrawsOneLineInPlaceAndClearsIt) {
  TempFolder temp;
  temp.write(u"data.bin"_s, patternBytes(12'000'000, 3));
  // The clock also covers the start of `script` and the shell, so it can only overstate the time
  // for drawing, and a slow start does not break the limit below.
  QElapsedTimer timer;
  timer.start();
  CliRun run = onTerminal(japaneseCommandPrefix() + quoted(kCli) + u" split --size 1K data.bin"_s,
                          temp.path());
  const qint64 elapsed = timer.elapsed();
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  // Back to the start of the line, then erase to its end. It comes before each drawing and once
  // more, without text, at the close.
  const QString erase = u"\r\033[K"_s;
  // Counts the sequence together with the text after it, so the final clearing is not taken for a
  // drawing.
  const qsizetype draws = run.out.count(erase + u"分割中 "_s);
  EXPECT_GE(draws, 1) << run.out.toStdString();
  // One drawing per full 100 ms, and one more for the drawing at the very start: a run of 450 ms
  // may show at most 5.
  EXPECT_LE(draws, elapsed / 100 + 1) << "more than ten drawings a second";
  EXPECT_TRUE(run.out.contains(u"/ 12.0 MB"_s)) << run.out.toStdString();
  EXPECT_TRUE(run.out.endsWith(erase)) << "the line is cleared at the end";
  EXPECT_FALSE(run.out.contains(u'\n')) << run.out.toStdString();
  // 12,000,000 bytes in pieces of 1000 give 12,000 full ones and the end piece without data. This
  // must be counted before the next splits add their pieces to the same folder.
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)).filter(u".tsl"_s).size(), 12'001);

  // Quiet on a terminal: nothing at all. Through a pipe: nothing on standard error.
  CliRun quiet = onTerminal(
      japaneseCommandPrefix() + quoted(kCli) + u" split -q --size 1K --prefix q data.bin"_s,
      temp.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
  // The third set in the folder, whose checksum file cannot be "data.bin.sha256" (the first
  // set's): the one line said is where it went.
  CliRun piped = onTerminal(japaneseCommandPrefix() + quoted(kCli) +
                                u" split --size 1K --prefix p data.bin 2>&1 | cat -v"_s,
                            temp.path());
  // The status of a pipeline is that of its last command, here `cat`; it is the line checked next
  // that shows how far the split came.
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out.endsWith(u"\t"_s + temp.file(u"tesselon/p0001.tsl.sha256\r\n"_s)))
      << piped.out.toStdString();
  EXPECT_EQ(piped.out.count(u'\n'), 1) << "no progress line: " << piped.out.toStdString();
}

TEST_F(CliOnATerminal, VerboseListsEachPieceOnItsOwnLineBesideTheProgress) {
  TempFolder temp;
  // 2500 is no multiple of 1000, so the last piece holds the remaining 500 bytes and no empty end
  // piece follows.
  temp.write(u"data.bin"_s, patternBytes(2'500, 3));
  CliRun run = onTerminal(
      japaneseCommandPrefix() + quoted(kCli) + u" split -v --size 1K data.bin"_s, temp.path());
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  const QString folder = temp.file(u"tesselon/"_s);
  // The terminal turns each line end into CR LF.
  QString shown = run.out;
  // The order counts. The pattern stops at the CR that begins the erase sequence; were the
  // sequences removed first, progress text would run straight into the next piece's path and the
  // pattern would swallow that too.
  shown.remove(QRegularExpression(u"分割中[^\r\n]*"_s)).remove(u"\r\033[K"_s);
  EXPECT_EQ(shown.toStdString(),
            (folder + u"file_0001.tsl\t1000\r\n"_s + folder + u"file_0002.tsl\t1000\r\n"_s +
             folder + u"file_0003.tsl\t500\r\n"_s + folder + u"data.bin.sha256\r\n"_s)
                .toStdString());
}

// Covers both places standard output can lead to: a file, where progress and data must stay apart,
// and the terminal, where the data is refused.
TEST_F(CliOnATerminal, StreamingAJoinShowsItsProgressAndRefusesATerminalForTheData) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(20'000'000, 6);
  temp.write(u"data.bin"_s, bytes);
  // Gives 200 full pieces of 100,000 bytes, so the join has many files to go through while it
  // reports progress.
  ASSERT_EQ(cli({u"split"_s, u"--size=100K"_s, temp.file(u"data.bin"_s)}).status, 0);
  CliRun run = onTerminal(
      japaneseCommandPrefix() + quoted(kCli) + u" join --out - tesselon/file_0001.tsl > rebuilt"_s,
      temp.path());
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(u"結合中 "_s)) << run.out.toStdString();
  EXPECT_TRUE(run.out.endsWith(u"\r\033[K"_s));
  // The redirection takes standard output only, so an exact match also shows that no progress text
  // got in among the data.
  EXPECT_EQ(readFile(temp.file(u"rebuilt"_s)), bytes);

  CliRun refused =
      onTerminal(japaneseCommandPrefix() + quoted(kCli) + u" join --out - tesselon/file_0001.tsl"_s,
                 temp.path());
  // Counted as a usage error, unlike the failures of the work, which end with 1.
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.contains(u"端末には書きません"_s)) << refused.out.toStdString();
  // The data is 20,000,000 bytes, so output this short shows that the refusal came before the data
  // was streamed.
  EXPECT_LT(refused.out.size(), 1000);
}

}  // namespace
