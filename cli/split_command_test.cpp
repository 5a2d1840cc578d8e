// Tests of tesselon-cli split, run as a real program: exit status, pieces and messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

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
  const QString path = temp.write(u"movie.avi"_s, source);
  CliRun run = cli({u"split"_s, path});
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();  // no progress line off a terminal
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.sha256"_s}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_s)),
            "TSB0013file_0002.tsl" + source.left(200000));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_s)).size(), 200020);
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0003.tsl"_s)),
            "TSE0009movie.avi" + source.mid(400000));
}

TEST(CliSplitTest, OptionsAndRelativePaths) {
  TempFolder temp;
  const QByteArray source = patternBytes(3000, 2);
  temp.write(u"in/data.bin"_s, source);
  QDir().mkpath(temp.file(u"out"_s));
  CliRun run = cli({u"split"_s, u"--size"_s, u"1.44"_s, u"--prefix"_s, u"part-"_s, u"--ext"_s,
                    u".bin"_s, u"--out"_s, u"out"_s, u"in/data.bin"_s},
                   temp.path());
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(listFolder(temp.file(u"out/tesselon"_s)),
            QStringList({u"data.bin.sha256"_s, u"part-0001.bin"_s, u"part-0002.bin"_s,
                         u"part-0003.bin"_s}));
  EXPECT_EQ(readFile(temp.file(u"out/tesselon/part-0001.bin"_s)),
            "TSB0013part-0002.bin" + source.left(1440));
  EXPECT_EQ(readFile(temp.file(u"out/tesselon/part-0003.bin"_s)),
            "TSE0008data.bin" + source.mid(2880));
  EXPECT_FALSE(QFile::exists(temp.file(u"in/tesselon"_s)));
}

TEST(CliSplitTest, AFractionalSizeReadsTheSameInACommaLocale) {
  // A German locale reads "1.44" as 1 with strtod; the size text must not follow the locale.
  TempFolder temp;
  QProcess localedef;
  localedef.start(u"localedef"_s,
                  {u"-i"_s, u"de_DE"_s, u"-f"_s, u"UTF-8"_s, temp.file(u"de_DE.UTF-8"_s)});
  if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0) {
    GTEST_SKIP() << "localedef cannot build de_DE here";
  }
  const QByteArray source = patternBytes(3000, 7);
  const QString path = temp.write(u"data.bin"_s, source);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"LOCPATH"_s, temp.path());
  env.insert(u"LC_ALL"_s, u"de_DE.UTF-8"_s);
  process.setProcessEnvironment(env);
  process.start(kCli, {u"split"_s, u"--size"_s, u"1.44"_s, path});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_s)),
            "TSB0013file_0002.tsl" + source.left(1440));
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)).size(), 4) << "3 pieces and the checksum file";
}

TEST(CliSplitTest, AnInterruptedSplitLeavesNothingBehind) {
  TempFolder temp;
  temp.write(u"tesselon/file_0001.tsl"_s, "stale piece");
  const QString path = temp.write(u"data.bin"_s, patternBytes(6'000'000, 9));
  QProcess process;
  process.setProcessEnvironment(japaneseEnvironment());
  process.start(kCli, {u"split"_s, u"--size"_s, u"0.1"_s, path});  // 60000 pieces
  ASSERT_TRUE(process.waitForStarted(10000));
  // Once the first pieces are being written (files without a name, held open by the child),
  // ask it to stop as a user's Ctrl-C or a shutdown would.
  QDir openFiles(u"/proc/"_s + QString::number(process.processId()) + u"/fd"_s);
  for (int i = 0; i < 2000 && openFiles.entryList(QDir::System).size() < 30; ++i) {
    QThread::msleep(5);
  }
  process.terminate();
  // A limit on a hang, not a time the stop must keep: the stop gives back what the run holds
  // (thousands of files without a name), which a busy disk makes take its time.
  ASSERT_TRUE(process.waitForFinished(300000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(u"中断しました"_s));
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)), QStringList({u"file_0001.tsl"_s}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_s)), QByteArray("stale piece"));
}

// What the system refuses is told in the user's words, with the system's own text in brackets.
TEST(CliSplitTest, AMissingFileIsToldInTheUsersWords) {
  TempFolder temp;
  const QString path = temp.file(u"none.avi"_s);
  CliRun run = cli({u"split"_s, path});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, u"tesselon-cli: "_s + path +
                         u": ファイルまたはフォルダーが見つかりません。 ("_s +
                         QString::fromLocal8Bit(std::strerror(ENOENT)) + u")\n"_s);
}

// A file shorter than one piece gives a set all the same (one piece holding all of it and the
// empty end piece), which joins back; an empty file is a failure, with nothing written.
TEST(CliSplitTest, AShortFileStillGivesASetAndAnEmptyOneFails) {
  for (const QStringList& form : {QStringList{}, QStringList{u"--self-restoring"_s}}) {
    SCOPED_TRACE(form.join(u' ').toStdString());
    TempFolder temp;
    const QByteArray source = patternBytes(1000);
    const QString path = temp.write(u"small.bin"_s, source);
    CliRun run = cli(QStringList{u"split"_s} + form + QStringList{path});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList pieces = listFolder(temp.file(u"tesselon"_s)).filter(u".tsl"_s);
    EXPECT_EQ(pieces, QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s}));
    if (form.isEmpty()) {
      TempFolder out;
      ASSERT_EQ(
          cli({u"join"_s, u"-q"_s, u"--out"_s, out.path(), temp.file(u"tesselon/file_0001.tsl"_s)})
              .code,
          0);
      EXPECT_EQ(readFile(out.file(u"small.bin"_s)), source);
    } else {
      EXPECT_EQ(readFile(temp.file(u"tesselon/file_0001.tsl"_s)), source);
      EXPECT_TRUE(readFile(temp.file(u"tesselon/file_0002.tsl"_s)).isEmpty());
    }
  }
  TempFolder temp;
  const QString empty = temp.write(u"empty.bin"_s, {});
  CliRun run = cli({u"split"_s, empty});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.contains(u"空のファイル"_s)) << run.err.toStdString();
  EXPECT_EQ(listFolder(temp.path()), QStringList{u"empty.bin"_s});
}

// --file-size: every piece file, header included, at most the limit; the full ones exactly it.
TEST(CliSplitTest, FileSizeMakesEveryPieceFileFitTheLimit) {
  for (const QStringList& form : {QStringList{}, QStringList{u"--self-restoring"_s}}) {
    SCOPED_TRACE(form.join(u' ').toStdString());
    TempFolder temp;
    const QByteArray source = patternBytes(10'500, 3);
    const QString path = temp.write(u"data.bin"_s, source);
    CliRun run =
        cli(QStringList{u"split"_s, u"--file-size"_s, u"1000B"_s} + form + QStringList{path});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList pieces = listFolder(temp.file(u"tesselon"_s)).filter(u".tsl"_s);
    ASSERT_GE(pieces.size(), 11);
    QByteArray joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const QByteArray bytes = readFile(temp.file(u"tesselon/"_s + pieces[i]));
      if (i + 1 < pieces.size()) {
        EXPECT_EQ(bytes.size(), 1000) << pieces[i].toStdString();
      } else {
        EXPECT_LE(bytes.size(), 1000) << pieces[i].toStdString();
      }
      const qsizetype header = form.isEmpty() ? 7 + bytes.mid(3, 4).toInt() : 0;
      joined += bytes.mid(header);
    }
    EXPECT_EQ(joined, source);
  }
}

// Sizes that cannot be meant are usage errors that say what was understood, before anything
// is written.
TEST(CliSplitTest, SlipsInTheSizeAreUsageErrorsThatSayWhatWasUnderstood) {
  struct Case {
    QStringList options;
    QString said;
  };
  const Case cases[] = {
      {{u"--size"_s, u"1B"_s}, u"2,000,001 個"_s},
      {{u"--size"_s, u"5000000000"_s}, u"5,000,000,000,000 バイト"_s},
      {{u"--size"_s, u"5000000000"_s}, u"5000000000B"_s},
      {{u"--number"_s, u"1000001"_s}, u"1000001 個は多すぎます"_s},
      {{u"--file-size"_s, u"10B"_s}, u"ヘッダー"_s},
      {{u"--file-size"_s, u"fat"_s}, u"--file-size"_s},
      {{u"--file-size"_s, u"fat32"_s, u"--size"_s, u"10"_s}, u"一緒に使えません"_s},
  };
  TempFolder temp;
  const QString path = temp.write(u"data.bin"_s, patternBytes(2'000'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(u' ').toStdString());
    CliRun run = cli(QStringList{u"split"_s} + c.options + QStringList{path});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    EXPECT_EQ(listFolder(temp.path()), QStringList{u"data.bin"_s});
  }
}

// Sizes as people write them, and --number: the pieces' data sizes on disk.
TEST(CliSplitTest, SizesWithUnitsAndCountsGiveThePiecesAsked) {
  struct Case {
    QStringList options;
    qint64 length;
    std::vector<qint64> dataSizes;  // of every piece file, in order
  };
  const Case cases[] = {
      {{u"--size"_s, u"1M"_s}, 2'500'000, {1'000'000, 1'000'000, 500'000}},
      {{u"--size=1MiB"_s}, 2'500'000, {1'048'576, 1'048'576, 402'848}},
      {{u"-s"_s, u"700kib"_s}, 1'500'000, {716'800, 716'800, 66'400}},
      {{u"-s"_s, u"1440B"_s}, 3'000, {1'440, 1'440, 120}},
      {{u"--size"_s, u"1.44"_s}, 3'000, {1'440, 1'440, 120}},
      // N files of equal data, the last shorter; where the length divides, the end piece takes
      // what is left over the N - 1 full ones.
      {{u"--number"_s, u"3"_s}, 450'000, {150'001, 150'001, 149'998}},
      {{u"-n"_s, u"4"_s}, 1'000'003, {250'001, 250'001, 250'001, 250'000}},
      {{u"-n"_s, u"3"_s}, 4, {2, 2, 0}},
      {{u"-n"_s, u"2"_s}, 1'000'000, {500'001, 499'999}},
      {{u"-n"_s, u"7"_s, u"--self-restoring"_s},
       100'000,
       {14'286, 14'286, 14'286, 14'286, 14'286, 14'286, 14'284}},
      // Too small for four: the closest, fewer files.
      {{u"-n"_s, u"4"_s}, 5, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(u' ').toStdString());
    TempFolder temp;
    const QByteArray source = patternBytes(c.length, 5);
    const QString path = temp.write(u"data.bin"_s, source);
    CliRun run = cli(QStringList{u"split"_s} + c.options + QStringList{path});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const bool raw = c.options.contains(u"--self-restoring"_s);
    QStringList pieces = listFolder(temp.file(u"tesselon"_s)).filter(u".tsl"_s);
    ASSERT_EQ(pieces.size(), static_cast<qsizetype>(c.dataSizes.size()))
        << pieces.join(u' ').toStdString();
    QByteArray joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const QByteArray bytes = readFile(temp.file(u"tesselon/"_s + pieces[i]));
      // A chained piece's header: magic, four digits, the name they count.
      const qsizetype header = raw ? 0 : 7 + bytes.mid(3, 4).toInt();
      EXPECT_EQ(bytes.size() - header, c.dataSizes[i]) << pieces[i].toStdString();
      joined += bytes.mid(header);
    }
    EXPECT_EQ(joined, source);
  }
}

}  // namespace
