// The commands of tesselon-cli. Each takes its own arguments (after the command's name) and
// returns the exit status; messages go to standard error.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "join/chain_reader.h"

int splitCommand(const QStringList& arguments);
int joinCommand(const QStringList& arguments);
int verifyCommand(const QStringList& arguments);

// The one FIRST_PIECE argument of join and verify, made absolute. Empty after printing `usage`
// (for --help, or to standard error for a wrong argument), with the exit status in `*status`.
std::optional<QString> firstPieceArgument(const QStringList& arguments, const char* usage,
                                          int* status);

// The joiner's message for a chain that stopped at `piecePath`, on standard error.
void printChainStop(chain::ChainEnd end, const QString& piecePath);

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
