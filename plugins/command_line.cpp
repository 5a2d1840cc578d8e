// Command-line splitting by the Microsoft C runtime's rules.
#include "plugins/command_line.h"

#include <cassert>
#include <cstddef>

namespace tesselon {

namespace {

// The bytes of a command line, each known as syntax or as literal text.
class Cursor {
 public:
  Cursor(std::string_view text, const std::vector<bool>& literal)
      : text_(text), literal_(literal) {}

  bool atEnd() const { return at_ >= text_.size(); }
  char current() const { return text_[at_]; }
  void advance() { ++at_; }

  bool isLiteral(std::size_t i) const { return !literal_.empty() && literal_[i]; }

  // True when the byte at `at_ + ahead` exists, is syntax and is `c`.
  bool isSyntax(char c, std::size_t ahead = 0) const {
    std::size_t i = at_ + ahead;
    return i < text_.size() && !isLiteral(i) && text_[i] == c;
  }

  bool atBlank() const { return isSyntax(' ') || isSyntax('\t'); }

 private:
  std::string_view text_;
  const std::vector<bool>& literal_;
  std::size_t at_ = 0;
};

std::string takeProgram(Cursor& c) {
  std::string program;
  bool quoted = false;
  while (!c.atEnd() && (quoted || !c.atBlank())) {
    if (c.isSyntax('"')) {
      quoted = !quoted;
    } else {
      program += c.current();
    }
    c.advance();
  }
  return program;
}

std::string takeArgument(Cursor& c) {
  std::string argument;
  bool quoted = false;
  for (;;) {
    std::size_t backslashes = 0;
    while (c.isSyntax('\\')) {
      ++backslashes;
      c.advance();
    }
    bool copy = true;
    if (c.isSyntax('"')) {
      if (backslashes % 2 == 0) {
        if (quoted && c.isSyntax('"', 1)) {
          c.advance();  // "" inside a quoted part: one plain double quote
        } else {
          copy = false;
          quoted = !quoted;
        }
      }
      backslashes /= 2;
    }
    argument.append(backslashes, '\\');
    if (c.atEnd() || (!quoted && c.atBlank())) break;
    if (copy) argument += c.current();
    c.advance();
  }
  return argument;
}

}  // namespace

CommandLine splitCommandLine(std::string_view text, const std::vector<bool>& literal) {
  assert(literal.empty() || literal.size() == text.size());
  Cursor c(text, literal);
  CommandLine line;
  line.program = takeProgram(c);
  for (;;) {
    while (!c.atEnd() && c.atBlank()) c.advance();
    if (c.atEnd()) break;
    line.arguments.push_back(takeArgument(c));
  }
  return line;
}

}  // namespace tesselon
