// Starting another program: the Windows command-line rules that split a command line into a
// program and its arguments, and a detached start that never goes through a shell.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace tesselon {

// A command line taken apart: the program as its first word names it, and the arguments.
struct CommandLine {
  QString program;
  QStringList arguments;

  bool operator==(const CommandLine&) const = default;
};

// Splits `text` by the rules of the Microsoft C runtime (the 2008 and later rules):
// - the program is the text up to the first blank or tab outside double quotes; each double
//   quote in it opens or closes a quoted part and is dropped; backslashes are ordinary there;
// - arguments are separated by blanks and tabs outside double quotes; a double quote opens or
//   closes a quoted part, and inside one two double quotes in a row stand for one double quote;
//   2n backslashes before a double quote stand for n backslashes and the quote keeps its
//   meaning, 2n+1 backslashes for n backslashes and a plain double quote; backslashes before
//   anything else stand for themselves; an empty quoted part is an empty argument.
// A character whose entry in `literal` is true is always an ordinary character of the word it
// stands in: it never separates, never opens or closes a quoted part and is never escaped or
// escaping, and it starts a word where it stands alone. `literal` is either empty (no literal
// characters) or as long as `text`.
CommandLine splitCommandLine(const QString& text, const QList<bool>& literal = {});

// Starts programs. Tests put a recording implementation in place of the real one.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;

  // Starts `program` with `arguments` as a process of its own and returns without waiting for
  // it; the arguments reach it exactly as given, and no shell takes part. Throws RuntimeFailure
  // when the program cannot be started (no program named, not found, not runnable).
  virtual void start(const QString& program, const QStringList& arguments) = 0;
};

// The real start, through QProcess::startDetached (fork and exec on POSIX).
std::unique_ptr<ProcessStarter> makeSystemProcessStarter();

}  // namespace tesselon
