// The commands of tesselon-cli. Each takes its own arguments (after the command's name) and
// returns the exit status; messages go to standard error.
#pragma once

#include <QStringList>

int splitCommand(const QStringList& arguments);

// Writes `text` and a line end to standard error.
void printError(const QString& text);

// Writes `text` and a line end to standard output.
void printOut(const QString& text);

// A progress line on standard error, redrawn in place; only when standard error is a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(QString label);
  ~ProgressLine();
  void update(qint64 done, qint64 total);

 private:
  QString label_;
  bool terminal_;
  int lastPercent_ = -1;
};
