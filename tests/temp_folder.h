// Helpers for tests on real files: a temporary folder and small file utilities.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace tesselon {

class TempFolder {
 public:
  TempFolder();

  // The folder's path (native separators, no final separator).
  QString path() const;

  // `name` below the folder.
  QString file(const QString& name) const;

  // Writes `bytes` to `name` (creating folders on the way) and returns its path.
  QString write(const QString& name, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

// The whole content of a file; fails the current test when it cannot be read.
QByteArray readFile(const QString& path);

// `size` bytes that differ from piece to piece (a fixed pseudo-random sequence from `seed`).
QByteArray patternBytes(qint64 size, quint32 seed = 1);

// The names in `folder`, hidden ones included, sorted.
QStringList listFolder(const QString& folder);

// What the program runners give in place of an exit code: the program did not start, still ran
// after the wait (it is then killed), or was ended by a signal. The last two fail the current
// test as well, so that no caller can take a hang or a crash for a result.
inline constexpr int kNotStarted = -1;
inline constexpr int kStillRunning = -2;
inline constexpr int kCrashed = -3;

// `base` with the locale of a Japanese user: LC_ALL=ja_JP.UTF-8 and no LANGUAGE. tesselon-cli
// and the window choose their language by these variables alone; the C library's ja_JP locale
// need not be generated (Qt then keeps a UTF-8 C locale, without a warning). Other programs
// may warn about such a locale (perl, bash): give it only to ours.
QProcessEnvironment japaneseEnvironment(
    const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment());

// A process id that no process has: a child that has ended and been waited for.
qint64 deadPid();

// Whether `program` is tesselon-cli or the window of this build.
bool isOurs(const QString& program);

// japaneseEnvironment() as the array of "NAME=VALUE" strings that posix_spawn and execve take.
class JapaneseEnvironmentBlock {
 public:
  JapaneseEnvironmentBlock();
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<QByteArray> strings_;
  std::vector<char*> pointers_;
};

// "env -u LANGUAGE LC_ALL=ja_JP.UTF-8 ": what a shell command puts before tesselon-cli to run it
// as japaneseEnvironment does.
QString japaneseCommandPrefix();

// Runs `program` with `arguments`, waiting up to two minutes for its end; returns its exit code
// (or one of the values above), its output in `out` and `err`. tesselon-cli and the window run
// in japaneseEnvironment(), as the tests of their texts expect; other programs in the runner's.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* out = nullptr,
               QByteArray* err = nullptr, const QString& workingFolder = {});

// How a program run ended: its exit code or one of the values above; and its output, read as
// UTF-8 (the output of a program killed after the wait included).
struct ProgramRun {
  int status = kNotStarted;
  QString out;
  QString err;
};

// Runs `program` with `arguments` in the environment `env`, waiting up to `waitMs` for its end.
// tesselon-cli and the window get japaneseEnvironment(env) where `env` leaves the locale
// variables as the runner has them; a test that chose a locale keeps its choice.
ProgramRun runProgramIn(const QProcessEnvironment& env, const QString& program,
                        const QStringList& arguments, int waitMs);

// How a run of the build's tesselon-cli ended: its status as runProgram gives it, its standard
// output as bytes (a stream join's data), its standard error as text.
struct CliRan {
  int status = kNotStarted;
  QByteArray out;
  QString err;
};

// Runs the build's tesselon-cli with `arguments`, as runProgram runs a program.
CliRan runCli(const QStringList& arguments, const QString& workingFolder = {});

// par2cmdline, the PAR2 format's reference tool, as the oracle of the recovery tests.
inline constexpr char kPar2Tool[] = "/usr/bin/par2";
bool par2Installed();

// Runs par2 with `arguments` in `folder`, as runProgram runs a program.
int runPar2(const QString& folder, const QStringList& arguments, QByteArray* out = nullptr);

// Skips the current test where par2 is not installed.
#define SKIP_WITHOUT_PAR2() \
  if (!::tesselon::par2Installed()) GTEST_SKIP() << "par2 (par2cmdline) is not installed"

}  // namespace tesselon
