// Tests of tesselon-cli split, run as a real program: exit status, pieces and messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "tests/temp_folder.h"

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

struct CliRun {
  int code;
  QString out;
  QString err;
};

CliRun cli(const QStringList& arguments, const QString& workingFolder = {}) {
  QByteArray out, err;
  int code = runProgram(kCli, arguments, &out, &err, workingFolder);
  return {code, QString::fromUtf8(out), QString::fromUtf8(err)};
}

TEST(CliSplitTest, SplitsWithTheWindowsDefaults) {
  TempFolder temp;
  const QByteArray source = patternBytes(450000);
  const QString path = temp.write(u"movie.avi"_qs, source);
  CliRun run = cli({u"split"_qs, path});
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();  // no progress line off a terminal
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_qs)),
            QStringList({u"file_0001.tsl"_qs, u"file_0002.tsl"_qs, u"file_0003.tsl"_qs}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_qs)),
            "TSB0013file_0002.tsl" + source.left(200000));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_qs)).size(), 200020);
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0003.tsl"_qs)),
            "TSE0009movie.avi" + source.mid(400000));
}

TEST(CliSplitTest, OptionsAndRelativePaths) {
  TempFolder temp;
  const QByteArray source = patternBytes(3000, 2);
  temp.write(u"in/data.bin"_qs, source);
  QDir().mkpath(temp.file(u"out"_qs));
  CliRun run = cli({u"split"_qs, u"--size"_qs, u"1.44"_qs, u"--prefix"_qs, u"part-"_qs, u"--ext"_qs,
                    u".bin"_qs, u"--out"_qs, u"out"_qs, u"in/data.bin"_qs},
                   temp.path());
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(listFolder(temp.file(u"out/tesselon"_qs)),
            QStringList({u"part-0001.bin"_qs, u"part-0002.bin"_qs, u"part-0003.bin"_qs}));
  EXPECT_EQ(readFile(temp.file(u"out/tesselon/part-0001.bin"_qs)),
            "TSB0013part-0002.bin" + source.left(1440));
  EXPECT_EQ(readFile(temp.file(u"out/tesselon/part-0003.bin"_qs)),
            "TSE0008data.bin" + source.mid(2880));
  EXPECT_FALSE(QFile::exists(temp.file(u"in/tesselon"_qs)));
}

TEST(CliSplitTest, AFractionalSizeReadsTheSameInACommaLocale) {
  // A German locale reads "1.44" as 1 with strtod; the size text must not follow the locale.
  TempFolder temp;
  QProcess localedef;
  localedef.start(u"localedef"_qs,
                  {u"-i"_qs, u"de_DE"_qs, u"-f"_qs, u"UTF-8"_qs, temp.file(u"de_DE.UTF-8"_qs)});
  if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0) {
    GTEST_SKIP() << "localedef cannot build de_DE here";
  }
  const QByteArray source = patternBytes(3000, 7);
  const QString path = temp.write(u"data.bin"_qs, source);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"LOCPATH"_qs, temp.path());
  env.insert(u"LC_ALL"_qs, u"de_DE.UTF-8"_qs);
  process.setProcessEnvironment(env);
  process.start(kCli, {u"split"_qs, u"--size"_qs, u"1.44"_qs, path});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_qs)),
            "TSB0013file_0002.tsl" + source.left(1440));
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_qs)).size(), 3);
}

TEST(CliSplitTest, AnInterruptedSplitLeavesNothingBehind) {
  TempFolder temp;
  temp.write(u"tesselon/file_0001.tsl"_qs, "stale piece");
  const QString path = temp.write(u"data.bin"_qs, patternBytes(6'000'000, 9));
  QProcess process;
  process.start(kCli, {u"split"_qs, u"--size"_qs, u"0.1"_qs, path});  // 60000 pieces
  ASSERT_TRUE(process.waitForStarted(10000));
  // Once the first pieces are being written (files without a name, held open by the child),
  // ask it to stop as a user's Ctrl-C or a shutdown would.
  QDir openFiles(u"/proc/"_qs + QString::number(process.processId()) + u"/fd"_qs);
  for (int i = 0; i < 2000 && openFiles.entryList(QDir::System).size() < 30; ++i) {
    QThread::msleep(5);
  }
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(u"中断しました"_qs));
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_qs)), QStringList({u"file_0001.tsl"_qs}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_qs)), QByteArray("stale piece"));
}

TEST(CliSplitTest, HelpGoesToStandardOutput) {
  for (const QStringList& arguments :
       {QStringList{u"--help"_qs}, QStringList{u"split"_qs, u"--help"_qs}}) {
    CliRun run = cli(arguments);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains(u"使い方"_qs));
    EXPECT_TRUE(run.out.contains(u"--size"_qs));
    EXPECT_TRUE(run.err.isEmpty());
  }
}

TEST(CliSplitTest, AShortFileIsNotSplit) {
  TempFolder temp;
  const QString path = temp.write(u"small.bin"_qs, patternBytes(1000));
  CliRun run = cli({u"split"_qs, path});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.err.contains(u"ファイルを分割する必要はありません。"_qs));
  EXPECT_FALSE(QFile::exists(temp.file(u"tesselon"_qs)));
}

// Wrong use: the exit status, a message on standard error, and nothing created.
struct MisuseCase {
  const char* what;
  QStringList arguments;  // "FILE" stands for an existing 450000-byte file, "DIR" for its folder
  int code;
  QString mentions;
};

class CliMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(CliMisuseTest, FailsWithAMessage) {
  TempFolder temp;
  const QString file = temp.write(u"movie.avi"_qs, patternBytes(450000));
  QStringList arguments;
  for (const QString& a : GetParam().arguments) {
    if (a == u"FILE"_qs) {
      arguments.append(file);
    } else if (a.startsWith(u"DIR"_qs)) {
      arguments.append(temp.path() + a.mid(3));
    } else {
      arguments.append(a);
    }
  }
  CliRun run = cli(arguments);
  EXPECT_EQ(run.code, GetParam().code) << GetParam().what;
  EXPECT_TRUE(run.err.contains(GetParam().mentions)) << run.err.toStdString();
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"movie.avi"_qs})) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMisuseTest,
    ::testing::Values(
        MisuseCase{"no command", {}, 2, u"使い方"_qs},
        MisuseCase{"unknown command", {u"cut"_qs, u"FILE"_qs}, 2, u"cut"_qs},
        MisuseCase{"no file", {u"split"_qs}, 2, u"使い方"_qs},
        MisuseCase{"two files", {u"split"_qs, u"FILE"_qs, u"FILE"_qs}, 2, u"一つだけ"_qs},
        MisuseCase{"unknown option", {u"split"_qs, u"--fast"_qs, u"FILE"_qs}, 2, u"--fast"_qs},
        MisuseCase{"size without value", {u"split"_qs, u"FILE"_qs, u"--size"_qs}, 2, u"--size"_qs},
        MisuseCase{"size 0",
                   {u"split"_qs, u"--size"_qs, u"0"_qs, u"FILE"_qs},
                   1,
                   u"分割ファイルサイズ"_qs},
        MisuseCase{"negative size", {u"split"_qs, u"--size"_qs, u"-5"_qs, u"FILE"_qs}, 1, u"-5"_qs},
        MisuseCase{
            "size not a number", {u"split"_qs, u"--size"_qs, u"abc"_qs, u"FILE"_qs}, 1, u"abc"_qs},
        MisuseCase{"size too large",
                   {u"split"_qs, u"--size"_qs, u"1e20"_qs, u"FILE"_qs},
                   1,
                   u"大きすぎます"_qs},
        MisuseCase{"missing file", {u"split"_qs, u"DIR/none.avi"_qs}, 1, u"none.avi"_qs},
        MisuseCase{"a folder", {u"split"_qs, u"DIR"_qs}, 1, u"tesselon-cli split"_qs},
        MisuseCase{"missing output folder",
                   {u"split"_qs, u"--out"_qs, u"DIR/none"_qs, u"FILE"_qs},
                   1,
                   u"none"_qs},
        MisuseCase{"unwritable output folder",
                   {u"split"_qs, u"--out"_qs, u"/proc"_qs, u"FILE"_qs},
                   1,
                   u"/proc/tesselon"_qs},
        MisuseCase{
            "bad prefix", {u"split"_qs, u"--prefix"_qs, u"a/b"_qs, u"FILE"_qs}, 1, u"a/b"_qs}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
