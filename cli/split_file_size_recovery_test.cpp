// Tests of tesselon-cli split --file-size with --recovery, run as the real program beside the
// real par2 (par2cmdline): every file of the set keeps to the limit, recovery volumes included,
// and par2 still verifies and repairs the set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

struct Case {
  const char* name;
  QStringList options;
  qint64 limit;
  int recoveryFiles;  // volumes, each of one slice
};

class FileSizeRecovery : public ::testing::TestWithParam<Case> {};

TEST_P(FileSizeRecovery, EveryFileKeepsToTheLimitAndPar2Repairs) {
  if (::access("/usr/bin/par2", X_OK) != 0) GTEST_SKIP() << "par2 (par2cmdline) is not installed";
  const Case& c = GetParam();
  TempFolder folder;
  const QByteArray bytes = patternBytes(1'000'000, 17);
  const QString source = folder.write(u"data.bin"_s, bytes);
  QByteArray err;
  ASSERT_EQ(
      runProgram(kCli, QStringList{u"split"_s, u"-q"_s} << c.options << source, nullptr, &err), 0)
      << err.toStdString();
  const QString out = folder.file(u"tesselon"_s);
  QStringList volumes, pieces;
  for (const QString& name : listFolder(out)) {
    const qint64 size = QFileInfo(out + u"/"_s + name).size();
    EXPECT_LE(size, c.limit) << name.toStdString();
    if (name.contains(u".vol"_s)) volumes << name;
    if (name.startsWith(u"file_"_s)) pieces << name;
  }
  EXPECT_EQ(volumes.size(), c.recoveryFiles) << volumes.join(u' ').toStdString();

  EXPECT_EQ(runProgram(u"/usr/bin/par2"_s, {u"verify"_s, u"-q"_s, u"data.bin.par2"_s}, nullptr,
                       nullptr, out),
            0);
  // As many pieces lost as there are recovery slices, the first and the end piece among them.
  QMap<QString, QByteArray> lost;
  for (const QString& name : {pieces.front(), pieces[pieces.size() / 2], pieces.back()}) {
    lost.insert(name, readFile(out + u"/"_s + name));
    ASSERT_TRUE(QFile::remove(out + u"/"_s + name));
  }
  EXPECT_EQ(runProgram(u"/usr/bin/par2"_s, {u"repair"_s, u"-q"_s, u"data.bin.par2"_s}, nullptr,
                       nullptr, out),
            0);
  for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
    EXPECT_EQ(readFile(out + u"/"_s + it.key()), it.value()) << it.key().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeRecovery,
    ::testing::Values(
        Case{"chained", {u"--file-size"_s, u"100KB"_s, u"--recovery"_s, u"3"_s}, 100'000, 3},
        Case{"chainedShare",
             {u"--file-size"_s, u"64KiB"_s, u"--recovery"_s, u"25%"_s},
             65'536,
             5},  // 17 pieces: 5 slices
        Case{"selfRestoring",
             {u"--self-restoring"_s, u"--file-size"_s, u"100KB"_s, u"--recovery"_s, u"3"_s},
             100'000,
             3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A limit that the set's description with one recovery slice cannot keep to is refused before
// anything is written, saying so; without --recovery the same limit makes pieces.
TEST(FileSizeRecoveryRefused, ALimitNoVolumeFitsIsAUsageErrorAndNothingIsWritten) {
  TempFolder folder;
  const QString source = folder.write(u"data.bin"_s, patternBytes(1'000'000, 17));
  QByteArray err;
  EXPECT_EQ(
      runProgram(kCli, {u"split"_s, u"--file-size"_s, u"2KB"_s, u"--recovery"_s, u"1"_s, source},
                 nullptr, &err),
      2);
  EXPECT_TRUE(QString::fromUtf8(err).contains(u"--file-size: 2000 バイトには"_s))
      << err.toStdString();
  EXPECT_TRUE(QString::fromUtf8(err).contains(u"復元データ"_s)) << err.toStdString();
  EXPECT_EQ(listFolder(folder.path()), QStringList{u"data.bin"_s});
  EXPECT_EQ(runProgram(kCli, {u"split"_s, u"-q"_s, u"--file-size"_s, u"2KB"_s, source}), 0);
}

// The split itself, asked for recovery files within a limit they cannot keep to, refuses before
// it writes anything.
TEST(FileSizeRecoveryRefused, TheSplitRefusesBeforeWriting) {
  TempFolder folder;
  SplitSettings s;
  s.source = folder.write(u"data.bin"_s, patternBytes(300'000, 3)).toStdString();
  s.baseName = (u"data.bin"_s).toStdString();
  s.sizeText = (u"100"_s).toStdString();
  s.outputLocation = folder.path().toStdString();
  s.recovery = recoveryAmountFromText("1");
  s.mostFileBytes = 100'020;  // the piece files fit; a volume of one slice does not
  auto files = makeSystemFileServices();
  try {
    runSplit(*files, s, ChainedForm());
    ADD_FAILURE() << "the split was made";
  } catch (const RuntimeFailure& failure) {
    EXPECT_TRUE(
        QString::fromStdString(failure.reason()).contains(u"上限の 100020 バイトを超えます"_s))
        << failure.reason();
  }
  EXPECT_EQ(listFolder(folder.path()), QStringList{u"data.bin"_s});
  s.mostFileBytes = 200'000;
  EXPECT_TRUE(runSplit(*files, s, ChainedForm()).split);
}

}  // namespace
