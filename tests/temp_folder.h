// Helpers for tests on real files: a temporary folder and small file utilities.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// Runs `program` with `arguments`, returns its exit code; its output in `out` and `err`.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* out = nullptr,
               QByteArray* err = nullptr, const QString& workingFolder = {});

// How a program run ended: its exit code, or -1 when it did not start, -2 when it still ran after
// the wait (it is then killed), -3 when it crashed; and its output, read as UTF-8.
struct ProgramRun {
  int status = -1;
  QString out;
  QString err;
};

// Runs `program` with `arguments` in the environment `env`, waiting up to `waitMs` for its end.
ProgramRun runProgramIn(const QProcessEnvironment& env, const QString& program,
                        const QStringList& arguments, int waitMs);

}  // namespace tesselon
