// Test helpers on real files.
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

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
  QFile f(target);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
  f.write(bytes);
  return target;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "cannot read " << path.toStdString();
  return f.readAll();
}

QByteArray patternBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 x = seed * 2654435761u + 1;
  for (qint64 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

QStringList listFolder(const QString& folder) {
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

// Waits up to `waitMs` for `process` to end. A child still running then is killed and the test
// fails; a child ended by a signal fails the test too: neither may read as an exit code.
int waitForEnd(QProcess& process, const QString& program, int waitMs) {
  if (!process.waitForFinished(waitMs)) {
    const bool running = process.state() != QProcess::NotRunning;
    process.kill();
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

}  // namespace

int runProgram(const QString& program, const QStringList& arguments, QByteArray* out,
               QByteArray* err, const QString& workingFolder) {
  QProcess process;
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return kNotStarted;
  process.closeWriteChannel();
  const int status = waitForEnd(process, program, 120000);
  if (out) *out = process.readAllStandardOutput();
  if (err) *err = process.readAllStandardError();
  return status;
}

ProgramRun runProgramIn(const QProcessEnvironment& env, const QString& program,
                        const QStringList& arguments, int waitMs) {
  QProcess process;
  // Programs speak the runner's Japanese unless the caller chose a locale.
  QProcessEnvironment childEnv = env;
  if (!env.contains(u"LC_ALL"_s) && !env.contains(u"LC_MESSAGES"_s) && !env.contains(u"LANG"_s) &&
      !env.contains(u"LANGUAGE"_s)) {
    childEnv.insert(u"LC_ALL"_s, u"ja_JP.UTF-8"_s);
  }
  process.setProcessEnvironment(childEnv);
  process.start(program, arguments);
  ProgramRun run;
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

}  // namespace tesselon
