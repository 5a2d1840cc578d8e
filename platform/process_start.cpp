// Command-line splitting by the Microsoft C runtime's rules, and the detached start.
#include "platform/process_start.h"

#include <QProcess>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The characters of a command line, each known as syntax or as literal text.
class Cursor {
 public:
  Cursor(const QString& text, const QList<bool>& literal) : text_(text), literal_(literal) {}

  bool atEnd() const { return at_ >= text_.size(); }
  QChar current() const { return text_[at_]; }
  void advance() { ++at_; }

  bool isLiteral(qsizetype i) const { return !literal_.isEmpty() && literal_[i]; }

  // True when the character at `at_ + ahead` exists, is syntax and is `c`.
  bool isSyntax(QChar c, qsizetype ahead = 0) const {
    qsizetype i = at_ + ahead;
    return i < text_.size() && !isLiteral(i) && text_[i] == c;
  }

  bool atBlank() const { return isSyntax(u' ') || isSyntax(u'\t'); }

 private:
  const QString& text_;
  const QList<bool>& literal_;
  qsizetype at_ = 0;
};

QString takeProgram(Cursor& c) {
  QString program;
  bool quoted = false;
  while (!c.atEnd() && (quoted || !c.atBlank())) {
    if (c.isSyntax(u'"')) {
      quoted = !quoted;
    } else {
      program += c.current();
    }
    c.advance();
  }
  return program;
}

QString takeArgument(Cursor& c) {
  QString argument;
  bool quoted = false;
  for (;;) {
    qsizetype backslashes = 0;
    while (c.isSyntax(u'\\')) {
      ++backslashes;
      c.advance();
    }
    bool copy = true;
    if (c.isSyntax(u'"')) {
      if (backslashes % 2 == 0) {
        if (quoted && c.isSyntax(u'"', 1)) {
          c.advance();  // "" inside a quoted part: one plain double quote
        } else {
          copy = false;
          quoted = !quoted;
        }
      }
      backslashes /= 2;
    }
    argument += QString(backslashes, u'\\');
    if (c.atEnd() || (!quoted && c.atBlank())) break;
    if (copy) argument += c.current();
    c.advance();
  }
  return argument;
}

class SystemProcessStarter final : public ProcessStarter {
 public:
  void start(const QString& program, const QStringList& arguments) override {
    if (program.isEmpty()) {
      throw RuntimeFailure(u"start"_s, program, FailureKind::kNoProgram);
    }
    // startDetached execs the program itself (searching PATH for a bare name), so no shell
    // reads the arguments; it reports a failed exec with the system's reason.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached()) {
      throw RuntimeFailure(u"start"_s, program, process.errorString());
    }
  }
};

}  // namespace

CommandLine splitCommandLine(const QString& text, const QList<bool>& literal) {
  Q_ASSERT(literal.isEmpty() || literal.size() == text.size());
  Cursor c(text, literal);
  CommandLine line;
  line.program = takeProgram(c);
  for (;;) {
    while (!c.atEnd() && c.atBlank()) c.advance();
    if (c.atEnd()) break;
    line.arguments.append(takeArgument(c));
  }
  return line;
}

std::unique_ptr<ProcessStarter> makeSystemProcessStarter() {
  return std::make_unique<SystemProcessStarter>();
}

}  // namespace tesselon
