// Test helpers on real files.
#include "tests/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

TempFolder::TempFolder() : dir_(QDir::tempPath() + u"/tesselon-test-XXXXXX"_s) {
  EXPECT_TRUE(dir_.isValid());
}

QString TempFolder::path() const { return QDir::toNativeSeparators(dir_.path()); }

QString TempFolder::file(const QString& name) const { return path() + u"/"_s + name; }

QString TempFolder::write(const QString& name, const QByteArray& bytes) const {
  QString target = file(name);
  QDir().mkpath(QFileInfo(target).absolutePath());
  // The destructor of `f` closes it on return, so the bytes are flushed before a caller uses the
  // path.
  QFile f(target);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
  f.write(bytes);
  return target;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // The check is not fatal: after a failed open the test runs on with empty bytes.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "cannot read " << path.toStdString();
  return f.readAll();
}

QByteArray patternBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Seed 0 starts at 1. A state of 0 would stay 0 through the three shifts below.
  quint32 x = seed * 2654435761u + 1;
  for (qint64 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps the low eight bits: seed 0 gives the state 270369 (0x42021) first, so byte 0 is 0x21.
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

QStringList listFolder(const QString& folder) {
  // On Unix, System adds FIFOs, sockets and broken links. A folder that does not exist lists as
  // empty.
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

// Waits up to `waitMs` for `process` to end. A child still running then is killed and the test
// fails; a child ended by a signal fails the test too: neither may read as an exit code.
int waitForEnd(QProcess& process, const QString& program, int waitMs) {
  if (!process.waitForFinished(waitMs)) {
    // A false wait can also mean that the process has already ended, so its state is read, and
    // before the kill changes it.
    const bool running = process.state() != QProcess::NotRunning;
    process.kill();
    // Collects the killed child, so that callers can still read what it wrote.
    process.waitForFinished();
    if (running) {
      ADD_FAILURE() << program.toStdString() << " still ran after " << waitMs
                    << " ms; it was killed";
      return kStillRunning;
    }
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << program.toStdString() << " crashed: " << process.errorString().toStdString();
    return kCrashed;
  }
  return process.exitCode();
}

// Whether `env` holds the locale variables as the runner's own environment has them.
bool keepsTheRunnersLocale(const QProcessEnvironment& env) {
  const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
  for (const QString& name : {u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s, u"LANGUAGE"_s}) {
    // value() is empty for an unset variable too; contains() tells an unset LANG from LANG="".
    if (env.contains(name) != own.contains(name) || env.value(name) != own.value(name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

QProcessEnvironment japaneseEnvironment(const QProcessEnvironment& base) {
  QProcessEnvironment env = base;
  // By the gettext convention LANGUAGE outranks LC_ALL, while LC_ALL outranks LANG and
  // LC_MESSAGES, which may stay.
  env.remove(u"LANGUAGE"_s);
  env.insert(u"LC_ALL"_s, u"ja_JP.UTF-8"_s);
  return env;
}

qint64 deadPid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the stdio buffers the child copied from the runner. Until
  // waitpid collects the child, its id stays taken.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

bool isOurs(const QString& program) {
  // Compares the path's text: another spelling of the same program, such as a relative path, does
  // not match.
  return program == QString::fromUtf8(TESSELON_CLI_PATH) ||
         program == QString::fromUtf8(TESSELON_APP_PATH);
}

JapaneseEnvironmentBlock::JapaneseEnvironmentBlock() {
  for (const QString& v : japaneseEnvironment().toStringList()) strings_.push_back(v.toLocal8Bit());
  // The pointers borrow the bytes of strings_, which must stay unchanged while they are in use.
  for (QByteArray& v : strings_) pointers_.push_back(v.data());
  // exec and posix_spawn find the end of the array by this null.
  pointers_.push_back(nullptr);
}

QString japaneseCommandPrefix() { return u"env -u LANGUAGE LC_ALL=ja_JP.UTF-8 "_s; }

int runProgram(const QString& program, const QStringList& arguments, QByteArray* out,
               QByteArray* err, const QString& workingFolder) {
  QProcess process;
  if (isOurs(program)) process.setProcessEnvironment(japaneseEnvironment());
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
  process.start(program, arguments);
  // On this return `out` and `err` are left untouched.
  if (!process.waitForStarted(10000)) return kNotStarted;
  // A child that reads its standard input gets end of file at once instead of waiting until the
  // time runs out.
  process.closeWriteChannel();
  const int status = waitForEnd(process, program, 120000);
  if (out) *out = process.readAllStandardOutput();
  if (err) *err = process.readAllStandardError();
  return status;
}

ProgramRun runProgramIn(const QProcessEnvironment& env, const QString& program,
                        const QStringList& arguments, int waitMs) {
  QProcess process;
  // An `env` that sets LC_ALL=C differs from a runner without it, so it is passed on unchanged.
  process.setProcessEnvironment(
      isOurs(program) && keepsTheRunnersLocale(env) ? japaneseEnvironment(env) : env);
  process.start(program, arguments);
  ProgramRun run;
  // `run` still holds its default status, kNotStarted.
  if (!process.waitForStarted(10000)) return run;
  process.closeWriteChannel();
  run.status = waitForEnd(process, program, waitMs);
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

CliRan runCli(const QStringList& arguments, const QString& workingFolder) {
  QByteArray out, err;
  const int status =
      runProgram(QString::fromUtf8(TESSELON_CLI_PATH), arguments, &out, &err, workingFolder);
  return {status, out, QString::fromUtf8(err)};
}

bool par2Installed() { return ::access(kPar2Tool, X_OK) == 0; }

int runPar2(const QString& folder, const QStringList& arguments, QByteArray* out) {
  return runProgram(QString::fromLatin1(kPar2Tool), arguments, out, nullptr, folder);
}

}  // namespace tesselon
