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

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

struct CliRun {
  int status;
  QString out;
  QString err;
};

CliRun cli(const QStringList& arguments, const QString& workingFolder = {}) {
  QByteArray out, err;
  int status = runProgram(kCli, arguments, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// `command` run by `sh -c` on a new pseudo-terminal (util-linux `script`): what the terminal
// showed, and the command's exit status.
CliRun onTerminal(const QString& command, const QString& workingFolder) {
  QByteArray out, err;
  int status =
      runProgram(u"script"_qs, {u"-qec"_qs, command, u"/dev/null"_qs}, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

QString quoted(const QString& path) { return u"'"_qs + path + u"'"_qs; }

TEST(CliConventions, VersionComesFromTheProjectVersion) {
  for (const char* option : {"--version", "-V"}) {
    CliRun run = cli({QString::fromLatin1(option)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toStdString(), "tesselon-cli " TESSELON_VERSION "\n");
    EXPECT_TRUE(run.err.isEmpty());
  }
  EXPECT_TRUE(QString::fromLatin1(TESSELON_VERSION)
                  .contains(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_qs)));
}

TEST(CliConventions, HelpAtEveryLevelGoesToStandardOutput) {
  const std::pair<QStringList, QStringList> cases[] = {
      {{u"--help"_qs}, {u"split"_qs, u"join"_qs, u"verify"_qs, u"終了ステータス"_qs}},
      {{u"-h"_qs}, {u"--version"_qs}},
      {{u"split"_qs, u"--help"_qs},
       {u"--size"_qs, u"KiB"_qs, u"--number"_qs, u"--no-sync"_qs, u"--no-checksum"_qs,
        u"--quiet"_qs, u"--verbose"_qs}},
      {{u"split"_qs, u"-h"_qs, u"--fast"_qs}, {u"--size"_qs}},
      {{u"join"_qs, u"--help"_qs}, {u"--out"_qs, u"標準出力"_qs, u"--no-sync"_qs}},
      {{u"verify"_qs, u"-h"_qs}, {u"--quiet"_qs}},
  };
  for (const auto& [arguments, mentions] : cases) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    CliRun run = cli(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.startsWith(u"使い方: tesselon-cli"_qs)) << run.out.toStdString();
    for (const QString& m : mentions) EXPECT_TRUE(run.out.contains(m)) << m.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  }
}

TEST(CliConventions, DoubleDashEndsTheOptions) {
  TempFolder temp;
  const QByteArray source = patternBytes(3000, 4);
  temp.write(u"-s"_qs, source);
  CliRun run = cli({u"split"_qs, u"--size=1"_qs, u"--"_qs, u"-s"_qs}, temp.path());
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  // Three full pieces and the end piece, which carries the name and no data, and "-s.sha256".
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_qs)).size(), 5);
  CliRun joined = cli({u"join"_qs, u"--"_qs, u"tesselon/file_0001.tsl"_qs}, temp.path());
  EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
  EXPECT_EQ(readFile(temp.file(u"tesselon/-s"_qs)), source);
}

// Every kind of failure: its exit status, one message on standard error in the shape
// "tesselon-cli: SUBJECT: reason", nothing on standard output, and nothing created.
struct FailureCase {
  const char* what;
  QStringList arguments;  // "FILE": an existing 450000-byte file, "DIR": its folder
  int status;
  QString mentions;  // "DIR" in it stands for the folder too
};

class CliFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliFailureTest, ExitsWithItsStatusAndOneMessage) {
  const FailureCase& c = GetParam();
  TempFolder temp;
  const QString file = temp.write(u"movie.avi"_qs, patternBytes(450000));
  temp.write(u"tesselon-chain/file_0001.tsl"_qs, "TSB0013file_0002.tsl" + patternBytes(100));
  temp.write(u"tesselon-chain/file_0002.tsl"_qs, "TSX0009movie.avi");
  const QStringList before = listFolder(temp.path());
  QStringList arguments;
  for (const QString& a : c.arguments) {
    QString resolved = a;
    resolved.replace(u"FILE"_qs, file).replace(u"DIR"_qs, temp.path());
    arguments.append(resolved);
  }
  CliRun run = cli(arguments);
  QString mentions = c.mentions;
  mentions.replace(u"DIR"_qs, temp.path());
  EXPECT_EQ(run.status, c.status) << run.err.toStdString();
  EXPECT_TRUE(run.err.startsWith(u"tesselon-cli: "_qs) || run.err.startsWith(u"使い方"_qs))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(mentions)) << run.err.toStdString();
  EXPECT_TRUE(run.err.endsWith(u'\n'));
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  EXPECT_EQ(listFolder(temp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailureTest,
    ::testing::Values(
        // Usage errors: 2, and a pointer to the help.
        FailureCase{"no command", {}, 2, u"使い方"_qs},
        FailureCase{"unknown command", {u"cut"_qs, u"FILE"_qs}, 2, u"知らないコマンドです: cut"_qs},
        FailureCase{"unknown top option", {u"--fast"_qs}, 2, u"知らないオプションです: --fast"_qs},
        FailureCase{"no file", {u"split"_qs}, 2, u"tesselon-cli: split: ファイルを指定"_qs},
        FailureCase{"two files", {u"split"_qs, u"FILE"_qs, u"FILE"_qs}, 2, u"一つだけ"_qs},
        FailureCase{
            "unknown option",
            {u"split"_qs, u"--fast"_qs, u"FILE"_qs},
            2,
            u"tesselon-cli: split: 知らないオプションです: --fast\n詳しくは tesselon-cli split --help"_qs},
        FailureCase{"unknown short option", {u"join"_qs, u"-x"_qs, u"FILE"_qs}, 2, u": -x"_qs},
        FailureCase{"size without value",
                    {u"split"_qs, u"FILE"_qs, u"--size"_qs},
                    2,
                    u"--size には値が要ります"_qs},
        FailureCase{"switch with a value",
                    {u"split"_qs, u"--self-restoring=yes"_qs, u"FILE"_qs},
                    2,
                    u"--self-restoring は値をとりません"_qs},
        FailureCase{"size with garbage",
                    {u"split"_qs, u"--size"_qs, u"1abc"_qs, u"FILE"_qs},
                    2,
                    u"「1abc」は読めません"_qs},
        FailureCase{"size 0", {u"split"_qs, u"--size=0"_qs, u"FILE"_qs}, 2, u"「0」"_qs},
        FailureCase{
            "negative size", {u"split"_qs, u"--size"_qs, u"-5"_qs, u"FILE"_qs}, 2, u"「-5」"_qs},
        FailureCase{"size too large",
                    {u"split"_qs, u"-s"_qs, u"1e20"_qs, u"FILE"_qs},
                    2,
                    u"大きすぎます"_qs},
        FailureCase{"number 0", {u"split"_qs, u"-n"_qs, u"0"_qs, u"FILE"_qs}, 2, u"--number"_qs},
        FailureCase{
            "number not a number", {u"split"_qs, u"--number=3x"_qs, u"FILE"_qs}, 2, u"3x"_qs},
        FailureCase{"size and number",
                    {u"split"_qs, u"-n"_qs, u"3"_qs, u"-s"_qs, u"1M"_qs, u"FILE"_qs},
                    2,
                    u"一緒に使えません"_qs},
        FailureCase{
            "quiet and verbose", {u"join"_qs, u"-qv"_qs, u"FILE"_qs}, 2, u"一緒に使えません"_qs},
        FailureCase{"join two pieces", {u"join"_qs, u"a.tsl"_qs, u"b.tsl"_qs}, 2, u"一つだけ"_qs},
        FailureCase{"verify an option it lacks",
                    {u"verify"_qs, u"--size"_qs, u"1"_qs, u"a.tsl"_qs},
                    2,
                    u"--size"_qs},
        // Failures of the work: 1, with the file concerned.
        FailureCase{"missing file",
                    {u"split"_qs, u"DIR/none.avi"_qs},
                    1,
                    u"tesselon-cli: DIR/none.avi: "_qs},
        FailureCase{"a folder", {u"split"_qs, u"DIR"_qs}, 1, u"tesselon-cli: DIR"_qs},
        FailureCase{"missing output folder",
                    {u"split"_qs, u"--out"_qs, u"DIR/none"_qs, u"FILE"_qs},
                    1,
                    u"tesselon-cli: DIR/none"_qs},
        FailureCase{"unwritable output folder",
                    {u"split"_qs, u"-o"_qs, u"/proc"_qs, u"FILE"_qs},
                    1,
                    u"tesselon-cli: /proc/tesselon: "_qs},
        FailureCase{
            "bad prefix", {u"split"_qs, u"--prefix"_qs, u"a/b"_qs, u"FILE"_qs}, 1, u"a/b"_qs},
        FailureCase{"join a missing piece",
                    {u"join"_qs, u"DIR/none.tsl"_qs},
                    1,
                    u"tesselon-cli: DIR/none.tsl: 見つかりません。"_qs},
        FailureCase{"join a file that is no piece",
                    {u"join"_qs, u"FILE"_qs},
                    1,
                    u"tesselon-cli: DIR/movie.avi: 不正です。"_qs},
        FailureCase{"join a broken chain",
                    {u"join"_qs, u"DIR/tesselon-chain/file_0001.tsl"_qs},
                    1,
                    u"tesselon-cli: DIR/tesselon-chain/file_0002.tsl: 不正です。"_qs},
        FailureCase{"stream a broken chain",
                    {u"join"_qs, u"-o"_qs, u"-"_qs, u"DIR/tesselon-chain/file_0001.tsl"_qs},
                    1,
                    u"tesselon-cli: DIR/tesselon-chain/file_0002.tsl: 不正です。"_qs},
        FailureCase{"verify a file that is no piece",
                    {u"verify"_qs, u"FILE"_qs},
                    1,
                    u"tesselon-cli: DIR/movie.avi: 不正です。"_qs}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

class CliOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(u"script"_qs).isEmpty()) {
      GTEST_SKIP() << "util-linux script is not installed";
    }
  }
};

TEST_F(CliOnATerminal, ASplitDrawsOneLineInPlaceAndClearsIt) {
  TempFolder temp;
  temp.write(u"data.bin"_qs, patternBytes(12'000'000, 3));
  QElapsedTimer timer;
  timer.start();
  CliRun run = onTerminal(quoted(kCli) + u" split --size 1K data.bin"_qs, temp.path());
  const qint64 elapsed = timer.elapsed();
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  const QString erase = u"\r\033[K"_qs;
  const qsizetype draws = run.out.count(erase + u"分割中 "_qs);
  EXPECT_GE(draws, 1) << run.out.toStdString();
  EXPECT_LE(draws, elapsed / 100 + 1) << "more than ten drawings a second";
  EXPECT_TRUE(run.out.contains(u"/ 12.0 MB"_qs)) << run.out.toStdString();
  EXPECT_TRUE(run.out.endsWith(erase)) << "the line is cleared at the end";
  EXPECT_FALSE(run.out.contains(u'\n')) << run.out.toStdString();
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_qs)).filter(u".tsl"_qs).size(), 12'001);

  // Quiet on a terminal: nothing at all. Through a pipe: nothing on standard error.
  CliRun quiet =
      onTerminal(quoted(kCli) + u" split -q --size 1K --prefix q data.bin"_qs, temp.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
  CliRun piped = onTerminal(quoted(kCli) + u" split --size 1K --prefix p data.bin 2>&1 | cat -v"_qs,
                            temp.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out.isEmpty()) << piped.out.toStdString();
}

TEST_F(CliOnATerminal, VerboseListsEachPieceOnItsOwnLineBesideTheProgress) {
  TempFolder temp;
  temp.write(u"data.bin"_qs, patternBytes(2'500, 3));
  CliRun run = onTerminal(quoted(kCli) + u" split -v --size 1K data.bin"_qs, temp.path());
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  const QString folder = temp.file(u"tesselon/"_qs);
  // The terminal turns each line end into CR LF.
  QString shown = run.out;
  shown.remove(QRegularExpression(u"分割中[^\r\n]*"_qs)).remove(u"\r\033[K"_qs);
  EXPECT_EQ(shown.toStdString(),
            (folder + u"file_0001.tsl\t1000\r\n"_qs + folder + u"file_0002.tsl\t1000\r\n"_qs +
             folder + u"file_0003.tsl\t500\r\n"_qs + folder + u"data.bin.sha256\r\n"_qs)
                .toStdString());
}

TEST_F(CliOnATerminal, StreamingAJoinShowsItsProgressAndRefusesATerminalForTheData) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(20'000'000, 6);
  temp.write(u"data.bin"_qs, bytes);
  ASSERT_EQ(cli({u"split"_qs, u"--size=100K"_qs, temp.file(u"data.bin"_qs)}).status, 0);
  CliRun run =
      onTerminal(quoted(kCli) + u" join --out - tesselon/file_0001.tsl > rebuilt"_qs, temp.path());
  EXPECT_EQ(run.status, 0) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(u"結合中 "_qs)) << run.out.toStdString();
  EXPECT_TRUE(run.out.endsWith(u"\r\033[K"_qs));
  EXPECT_EQ(readFile(temp.file(u"rebuilt"_qs)), bytes);

  CliRun refused =
      onTerminal(quoted(kCli) + u" join --out - tesselon/file_0001.tsl"_qs, temp.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.contains(u"端末には書きません"_qs)) << refused.out.toStdString();
  EXPECT_LT(refused.out.size(), 1000);
}

}  // namespace
