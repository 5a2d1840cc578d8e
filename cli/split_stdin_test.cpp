// Tests of tesselon-cli split - (standard input), run as a real program at the end of a real
// pipe: both forms, the checksum file checked by sha256sum, the recovery files by par2, the set
// joined back byte for byte; and the usage errors with their messages and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// Runs `script` with bash in `folder` ($CLI names the program); its status and output.
ProgramRun shell(const QString& folder, const QString& script) {
  // The program's texts in Japanese, as the tests expect them: LC_MESSAGES alone, which the
  // shell and the tools in the script take without a word where ja_JP is not generated.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(u"LC_ALL"_s);
  env.remove(u"LANGUAGE"_s);
  env.insert(u"LC_MESSAGES"_s, u"ja_JP.UTF-8"_s);
  env.insert(u"CLI"_s, kCli);
  return runProgramIn(env, u"/bin/bash"_s,
                      {u"-c"_s, u"set -o pipefail; cd \"$0\" && "_s + script, folder}, 120000);
}

struct PipeCase {
  const char* label;
  qint64 bytes;
  const char* options;  // for the split, besides --name and -
  const char* name;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.label; }

class SplitFromAPipe : public ::testing::TestWithParam<PipeCase> {};

// head | tee >(sha256sum) | tesselon-cli split: the digest of what went through the pipe is the
// one the checksum file gives the original, sha256sum -c passes in the pieces' folder, and the
// set joins (or restores) back to the same bytes.
TEST_P(SplitFromAPipe, GivesASetThatChecksAndJoinsBack) {
  const PipeCase& c = GetParam();
  TempFolder temp;
  const QString name = QString::fromUtf8(c.name);
  const ProgramRun split =
      shell(temp.path(),
            u"head -c %1 /dev/urandom | tee >(sha256sum > piped.sum) | "
            u"\"$CLI\" split --name '%2' %3 -; status=$?; wait; exit $status"_s.arg(
                QString::number(c.bytes), name, QString::fromUtf8(c.options)));
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  const QString folder = temp.file(u"tesselon"_s);
  const QByteArray piped = readFile(temp.file(u"piped.sum"_s)).left(64);
  ASSERT_EQ(piped.size(), 64);
  const QString sums = name + u".sha256"_s;
  EXPECT_TRUE(readFile(folder + u'/' + sums).contains(piped + "  " + name.toUtf8() + "\n"));

  const bool selfRestoring = QString::fromUtf8(c.options).contains(u"--self-restoring"_s);
  const ProgramRun rebuild = shell(
      folder, selfRestoring ? u"sh '%1.sh'"_s.arg(name) : u"\"$CLI\" join -q file_0001.tsl"_s);
  ASSERT_EQ(rebuild.status, 0) << rebuild.err.toStdString();
  // Every piece and the rebuilt file as sha256sum checks them.
  const ProgramRun check = shell(folder, u"sha256sum -c '%1'"_s.arg(sums));
  EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
  EXPECT_TRUE(check.out.contains(name + u": OK"_s)) << check.out.toStdString();
  EXPECT_EQ(QFileInfo(folder + u'/' + name).size(), c.bytes);

  if (QString::fromUtf8(c.options).contains(u"--recovery"_s)) {
    if (::access("/usr/bin/par2", X_OK) != 0) GTEST_SKIP() << "par2 is not installed";
    const ProgramRun verify = shell(folder, u"par2 verify '%1.par2'"_s.arg(name));
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
    EXPECT_TRUE(verify.out.contains(u"All files are correct"_s)) << verify.out.toStdString();
    // And a lost piece comes back from the recovery data.
    ASSERT_TRUE(QFile::remove(folder + u"/file_0002.tsl"_s));
    const ProgramRun repair = shell(folder, u"par2 repair -q '%1.par2'"_s.arg(name));
    EXPECT_EQ(repair.status, 0) << repair.out.toStdString();
    EXPECT_EQ(shell(folder, u"sha256sum -c --quiet '%1'"_s.arg(sums)).status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SplitFromAPipe,
    ::testing::Values(
        PipeCase{"Chained", 3'456'789, "--size 1M", "dir.tar"},
        PipeCase{"ChainedWithRecovery", 2'000'000, "--size 300K --recovery 2", "backup 2026.tar"},
        PipeCase{"SelfRestoring", 1'234'567, "--size 500K --self-restoring", "dir.tar"},
        PipeCase{"SelfRestoringWithRecovery", 1'000'000,
                 "--size 300K --self-restoring --recovery 10%", "dir.tar"},
        // Shorter than one piece: all of it in one piece and an empty end piece.
        PipeCase{"ShorterThanAPiece", 12'345, "", "small.bin"},
        PipeCase{"FileSize", 2'500'000, "--file-size 1M", "data.img"}),
    [](const auto& info) { return std::string(info.param.label); });

// The pieces of a stream under --file-size are never larger than the limit, header included.
TEST(SplitFromAPipeLimits, EveryPieceFileFitsTheFileSize) {
  TempFolder temp;
  const ProgramRun split = shell(
      temp.path(), u"head -c 2500000 /dev/urandom | \"$CLI\" split --name x --file-size 1M -"_s);
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  const QString folder = temp.file(u"tesselon"_s);
  int pieces = 0;
  for (const QString& n : listFolder(folder)) {
    if (!n.endsWith(u".tsl"_s)) continue;
    ++pieces;
    EXPECT_LE(QFileInfo(folder + u'/' + n).size(), 1'000'000) << n.toStdString();
  }
  EXPECT_EQ(pieces, 3);
}

// What the bytes were read from is not a named file: the piece files are made as a shell makes
// a file for a stream, readable within the creation mask.
TEST(SplitFromAPipeLimits, AFileRedirectedToStandardInputIsReadAsAStream) {
  TempFolder temp;
  const QByteArray bytes = patternBytes(450'000, 3);
  temp.write(u"movie.avi"_s, bytes);
  const ProgramRun split =
      shell(temp.path(), u"umask 022; \"$CLI\" split --name movie.avi - < movie.avi"_s);
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0003.tsl"_s)),
            "TSE0009movie.avi" + bytes.mid(400'000));
  for (const QString& name : {u"file_0001.tsl"_s, u"movie.avi.sha256"_s}) {
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(temp.file(u"tesselon/"_s + name)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name.toStdString();
  }
}

struct UsageCase {
  const char* label;
  const char* command;  // after "$CLI split"
  int status;
  const char* message;  // what standard error says
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class SplitFromAPipeUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SplitFromAPipeUsage, IsRefusedWithItsMessageAndNothingWritten) {
  const UsageCase& c = GetParam();
  TempFolder temp;
  temp.write(u"data.bin"_s, "some bytes");
  const ProgramRun run = shell(
      temp.path(), u"head -c 5000 /dev/urandom | \"$CLI\" split "_s + QString::fromUtf8(c.command));
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
  if (c.status == 2) {
    EXPECT_TRUE(run.err.contains(u"詳しくは tesselon-cli split --help"_s));
  }
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"data.bin"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SplitFromAPipeUsage,
    ::testing::Values(
        UsageCase{"NoName", "-", 2,
                  "tesselon-cli: split: 標準入力 (-) から分割するときは、元のファイルの名前を "
                  "--name NAME で指定してください。"},
        UsageCase{"NameWithAFile", "--name x data.bin", 2,
                  "tesselon-cli: split: --name は標準入力 (-) から分割するときだけ使えます。"},
        UsageCase{"NumberOfPieces", "--name x --number 3 -", 2,
                  "tesselon-cli: split: --number は標準入力 (-) の分割には使えません"},
        UsageCase{"NameWithAFolder", "--name a/b -", 2,
                  "tesselon-cli: split: --name: 「a/b」は使えません。"},
        UsageCase{"NameEmpty", "--name '' -", 2, "tesselon-cli: split: --name: 「」は使えません。"},
        UsageCase{"NameOfTheOldTemporaryFile", "--name TSLTemp.ede -", 2,
                  "tesselon-cli: split: --name: 「TSLTemp.ede」は使えません。"},
        UsageCase{"SizeSlip", "--name x --size 2000000000 -", 2,
                  "tesselon-cli: split: --size 2000000000: 分割ファイル一つのデータが "
                  "2,000,000,000,000 バイトになります。1 TB までにしてください。"},
        UsageCase{"TwoFiles", "--name x - data.bin", 2,
                  "tesselon-cli: split: ファイルは一つだけ指定してください。"},
        UsageCase{"EmptyStream", "--name x - < /dev/null", 1,
                  "tesselon-cli: 標準入力: 空です。分割するデータがありません。"}),
    [](const auto& info) { return std::string(info.param.label); });

// A pipe named as the file (a FIFO, /dev/stdin) is still refused, since a named file is one whose
// length and stillness the split can check; the message shows the way to split a stream.
TEST(SplitFromAPipeLimits, APipeNamedAsTheFileIsRefusedWithTheWayToSplitAStream) {
  TempFolder temp;
  const ProgramRun run =
      shell(temp.path(), u"head -c 5000 /dev/urandom | \"$CLI\" split /dev/stdin"_s);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.contains(u"通常のファイルではないため分割できません"_s))
      << run.err.toStdString();
  EXPECT_TRUE(
      run.err.endsWith(u"標準入力 (パイプ) から分割するには: tesselon-cli split --name NAME -\n"_s))
      << run.err.toStdString();
  EXPECT_EQ(listFolder(temp.path()), QStringList());
}

// A terminal as standard input would wait for typed bytes: refused before anything is read.
TEST(SplitFromATerminal, IsRefusedWithAMessage) {
  TempFolder temp;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const QByteArray err = QFile::encodeName(temp.file(u"err"_s));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT, 0600);
  const QByteArray program = QFile::encodeName(kCli);
  const QByteArray out = QFile::encodeName(temp.path());
  std::vector<const char*> argv = {program.constData(), "split", "--name", "x", "--out",
                                   out.constData(),     "-",     nullptr};
  pid_t pid = -1;
  const JapaneseEnvironmentBlock environment;
  ASSERT_EQ(posix_spawn(&pid, program.constData(), &actions, nullptr,
                        const_cast<char* const*>(argv.data()), environment.get()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // A program that read the terminal would wait for typed bytes: it is killed after a minute.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 60000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) ::usleep(1000);
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the split waited on the terminal";
  }
  ::close(master);
  ::close(slave);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(QString::fromUtf8(readFile(temp.file(u"err"_s)))
                  .startsWith(u"tesselon-cli: split: 標準入力が端末です。"_s))
      << readFile(temp.file(u"err"_s)).toStdString();
  EXPECT_EQ(listFolder(temp.path()), QStringList({u"err"_s}));
}

}  // namespace
