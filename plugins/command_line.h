// Splitting a command line into the program and its arguments by the Windows command-line rules,
// on UTF-8 text: every character that takes part in the rules is ASCII, so the bytes of other
// characters are always ordinary characters of the word they stand in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesselon {

// A command line taken apart: the program as its first word names it, and the arguments.
struct CommandLine {
  std::string program;
  std::vector<std::string> arguments;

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
// A byte whose entry in `literal` is true is always an ordinary character of the word it stands
// in: it never separates, never opens or closes a quoted part and is never escaped or escaping,
// and it starts a word where it stands alone. `literal` is either empty (no literal characters)
// or as long as `text`. One pass over the text: the work grows with its length alone.
CommandLine splitCommandLine(std::string_view text, const std::vector<bool>& literal = {});

}  // namespace tesselon
