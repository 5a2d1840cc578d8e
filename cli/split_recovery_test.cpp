// Tests of tesselon-cli split --recovery, run as a real program beside the real par2
// (par2cmdline): the recovery files verify, rebuild lost and damaged pieces, and are refused for
// amounts that make no sense.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// The exit status of tesselon-cli run with `arguments`, its standard error in `err`.
int cli(const QStringList& arguments, QByteArray* err = nullptr) {
  const CliRan ran = runCli(arguments);
  if (err) *err = ran.err.toUtf8();
  return ran.status;
}

// Every file of `folder` under a name, by name.
QMap<QString, QByteArray> filesIn(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& n : listFolder(folder)) files.insert(n, readFile(folder + u"/"_s + n));
  return files;
}

void flipByte(const QString& path, qint64 at) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(at));
  char c = 0;
  ASSERT_EQ(f.read(&c, 1), 1);
  c = static_cast<char>(c ^ 0x5a);
  ASSERT_TRUE(f.seek(at));
  ASSERT_EQ(f.write(&c, 1), 1);
}

struct FormCase {
  const char* name;
  QStringList options;
  QStringList companions;  // the files beside the pieces, recovery files left out
};

class RecoveryForms : public ::testing::TestWithParam<FormCase> {};

// Seven pieces, two recovery slices: a fresh set verifies; two pieces lost or damaged (the
// first one deleted, a middle one with a byte flipped) come back byte for byte, after which the
// set joins; three lost are beyond the recovery data, and par2 says so.
TEST_P(RecoveryForms, Par2VerifiesAndRebuildsUpToKPieces) {
  SKIP_WITHOUT_PAR2();
  const FormCase& c = GetParam();
  TempFolder temp;
  const QByteArray source = patternBytes(6500, 5);
  const QString path = temp.write(u"data.bin"_s, source);
  QByteArray err;
  ASSERT_EQ(cli(QStringList{u"split"_s, u"--size"_s, u"1"_s, u"--recovery"_s, u"2"_s} + c.options +
                    QStringList{path},
                &err),
            0)
      << err.toStdString();
  const QString folder = temp.file(u"tesselon"_s);
  QStringList expected{u"data.bin.par2"_s, u"data.bin.vol0+1.par2"_s, u"data.bin.vol1+1.par2"_s};
  for (int n = 1; n <= 7; ++n) expected.append(u"file_000%1.tsl"_s.arg(n));
  expected.append(c.companions);
  expected.sort();
  ASSERT_EQ(listFolder(folder), expected);
  const QMap<QString, QByteArray> fresh = filesIn(folder);

  QByteArray out;
  EXPECT_EQ(runPar2(folder, {u"verify"_s, u"data.bin.par2"_s}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Target: \"file_0007.tsl\" - found.")) << out.toStdString();
  for (const QString& companion : c.companions) {
    EXPECT_TRUE(out.contains("Target: \"" + companion.toUtf8() + "\" - found."))
        << companion.toStdString();
  }

  // K = 2 pieces: the first one deleted, a middle one damaged.
  ASSERT_TRUE(QFile::remove(folder + u"/file_0001.tsl"_s));
  flipByte(folder + u"/file_0004.tsl"_s, 500);
  EXPECT_NE(runPar2(folder, {u"verify"_s, u"data.bin.par2"_s}), 0);
  ASSERT_EQ(runPar2(folder, {u"repair"_s, u"data.bin.par2"_s}, &out), 0) << out.toStdString();
  // par2 keeps the damaged piece beside the rebuilt one, as NAME.1.
  ASSERT_TRUE(QFile::remove(folder + u"/file_0004.tsl.1"_s));
  const QMap<QString, QByteArray> repaired = filesIn(folder);
  EXPECT_EQ(repaired.keys(), fresh.keys());
  for (auto it = fresh.begin(); it != fresh.end(); ++it) {
    EXPECT_TRUE(repaired.value(it.key()) == it.value()) << it.key().toStdString();
  }
  if (c.options.isEmpty()) {
    QDir().mkpath(temp.file(u"joined"_s));
    ASSERT_EQ(
        cli({u"join"_s, u"--out"_s, temp.file(u"joined"_s), folder + u"/file_0001.tsl"_s}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(readFile(temp.file(u"joined/data.bin"_s)), source);
  } else {
    ASSERT_EQ(runProgram(u"/bin/sh"_s, {u"data.bin.sh"_s}, nullptr, &err, folder), 0)
        << err.toStdString();
    EXPECT_EQ(readFile(folder + u"/data.bin"_s), source);
    ASSERT_TRUE(QFile::remove(folder + u"/data.bin"_s));
  }

  // K + 1 = 3 lost: par2 cannot repair, and says so by its exit status.
  for (const char* name : {"file_0002.tsl", "file_0005.tsl", "file_0007.tsl"}) {
    ASSERT_TRUE(QFile::remove(folder + u"/"_s + QString::fromLatin1(name)));
  }
  EXPECT_NE(runPar2(folder, {u"repair"_s, u"data.bin.par2"_s}, &out), 0) << out.toStdString();
  EXPECT_FALSE(QFile::exists(folder + u"/file_0002.tsl"_s));
}

INSTANTIATE_TEST_SUITE_P(Forms, RecoveryForms,
                         ::testing::Values(FormCase{"chained", {}, {u"data.bin.sha256"_s}},
                                           FormCase{"self_restoring",
                                                    {u"--self-restoring"_s},
                                                    {u"data.bin.bat"_s, u"data.bin.sh"_s,
                                                     u"data.bin.sha256"_s}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AmountCase {
  const char* text;
  int exitCode;       // 2: refused as a usage error, 1: refused by the split, 0: split
  int recoveryFiles;  // the .par2 files written
};

// A split into 5 pieces (4 full ones and the rest) with each amount.
TEST(CliSplitRecovery, AmountsTable) {
  SKIP_WITHOUT_PAR2();
  const AmountCase cases[] = {
      {"0", 2, 0}, {"0%", 2, 0},  {"101%", 2, 0}, {"-1", 2, 0},  {"abc", 2, 0},
      {"", 2, 0},  {"5%%", 2, 0}, {"1.5", 2, 0},  {"6", 1, 0},   {"5%", 0, 2},
      {"3", 0, 3}, {"5", 0, 4},   {"100%", 0, 4}, {" 2 ", 0, 3}, {"40%", 0, 3},
  };
  for (const AmountCase& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder temp;
    const QString path = temp.write(u"data.bin"_s, patternBytes(4500, 2));
    QByteArray err;
    EXPECT_EQ(
        cli({u"split"_s, u"--size"_s, u"1"_s, u"--recovery"_s, QString::fromLatin1(c.text), path},
            &err),
        c.exitCode)
        << err.toStdString();
    const QString folder = temp.file(u"tesselon"_s);
    if (c.exitCode != 0) {
      EXPECT_FALSE(err.isEmpty());
      EXPECT_FALSE(QDir(folder).exists()) << listFolder(folder).join(u' ').toStdString();
      continue;
    }
    EXPECT_EQ(QDir(folder).entryList({u"*.par2"_s}, QDir::Files).size(), c.recoveryFiles);
    QByteArray out;
    EXPECT_EQ(runPar2(folder, {u"verify"_s, u"data.bin.par2"_s}, &out), 0) << out.toStdString();
  }
}

// A file of the user's under the recovery index's name is never replaced: the recovery files go
// under another base, which the split says. The same set split again replaces its own.
TEST(CliSplitRecovery, AUsersFileUnderTheNameIsKept) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const QString path = temp.write(u"data.bin"_s, patternBytes(4500, 3));
  temp.write(u"tesselon/data.bin.vol1+1.par2"_s, "the user's own notes");
  const CliRan split = runCli({u"split"_s, u"-s"_s, u"1"_s, u"--recovery"_s, u"2"_s, path});
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  const QByteArray& out = split.out;
  const QString folder = temp.file(u"tesselon"_s);
  EXPECT_EQ(readFile(folder + u"/data.bin.vol1+1.par2"_s), "the user's own notes");
  EXPECT_FALSE(QFile::exists(folder + u"/data.bin.par2"_s));
  ASSERT_TRUE(QFile::exists(folder + u"/file_0001.tsl.par2"_s))
      << listFolder(folder).join(u' ').toStdString();
  EXPECT_TRUE(QString::fromUtf8(out).contains(u"file_0001.tsl.par2"_s)) << out.toStdString();
  EXPECT_EQ(runPar2(folder, {u"verify"_s, u"file_0001.tsl.par2"_s}), 0);

  // Again: the set's own recovery files are replaced, the user's file still kept.
  const QByteArray before = readFile(folder + u"/file_0001.tsl.vol0+1.par2"_s);
  const CliRan again = runCli({u"split"_s, u"-s"_s, u"1"_s, u"--recovery"_s, u"2"_s, path});
  ASSERT_EQ(again.status, 0) << again.err.toStdString();
  EXPECT_EQ(readFile(folder + u"/data.bin.vol1+1.par2"_s), "the user's own notes");
  EXPECT_EQ(readFile(folder + u"/file_0001.tsl.vol0+1.par2"_s), before);
  EXPECT_FALSE(QFile::exists(folder + u"/data.bin~2.par2"_s));
  EXPECT_EQ(runPar2(folder, {u"verify"_s, u"file_0001.tsl.par2"_s}), 0);
}

}  // namespace
