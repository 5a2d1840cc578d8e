// The argument-recording test program.
#include "tests/support/argument_recorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

// Installs a shell script that stands in for a real program, then reads back what it was started
// with. The script writes its argument count and its arguments to a ".part" file and renames that
// only if the write succeeded, so the mere existence of the record is the signal that ran() and
// waitForArguments() look for. forget() takes the signal away between two runs.
ArgumentRecorder::ArgumentRecorder(const QString& scriptPath)
    : script_(scriptPath), record_(scriptPath + u".args"_s) {
  // The paths stand in single quotes in the script.
  EXPECT_FALSE(record_.contains(u'\'')) << record_.toStdString();
  QByteArray record = QFile::encodeName(record_);
  QByteArray text =
      "#!/bin/sh\n"
      "record='" +
      record +
      "'\n"
      "printf '%s\\0' \"$#\" \"$@\" > \"$record.part\" && mv \"$record.part\" \"$record\"\n";
  QDir().mkpath(QFileInfo(script_).absolutePath());
  QFile file(script_);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << script_.toStdString();
  file.write(text);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup);
}

bool ArgumentRecorder::ran() const { return QFile::exists(record_); }

void ArgumentRecorder::forget() const { QFile::remove(record_); }

std::optional<QStringList> ArgumentRecorder::waitForArguments(int waitMs) const {
  QElapsedTimer clock;
  clock.start();
  while (!ran()) {
    if (clock.elapsed() > waitMs) return std::nullopt;
    QThread::msleep(10);
  }
  QFile file(record_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QList<QByteArray> parts = file.readAll().split('\0');
  // Every part ends in a NUL, so the split leaves one empty part behind the last.
  if (parts.isEmpty() || !parts.last().isEmpty()) return std::nullopt;
  parts.removeLast();
  // The script's own count must agree with the arguments found. For the arguments `a` and an empty
  // one the record holds 2, `a` and nothing, so parts has 3 entries and 3 - 1 matches the 2.
  if (parts.isEmpty() || parts.first().toInt() != parts.size() - 1) return std::nullopt;
  QStringList arguments;
  for (qsizetype i = 1; i < parts.size(); ++i) arguments.append(QString::fromUtf8(parts[i]));
  return arguments;
}

}  // namespace tesselon
