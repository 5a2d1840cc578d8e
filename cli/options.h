// The options of tesselon-cli's command line in the GNU manner, on standard strings (UTF-8), so
// that the same parser serves every system the program is built for.
//
// What it accepts:
// - "--name=value" and "--name value" for an option that takes a value. The value may be empty
//   ("--recovery=") and may begin with a dash ("--size -5" hands "-5" on, for the size's own
//   message); the next argument is taken whatever it is.
// - "-x" short options, clustered ("-qv"). A short option that takes a value takes the rest of
//   its argument ("-s10M"; "-s=10M" the same) or else the next argument ("-s 10M", "-qs 10M").
// - Long names are matched whole, in their letter case: no abbreviations, so that a later option
//   never changes what an earlier script meant, and a letter alone is no long name ("--s").
// - "--" ends the options; a lone "-" is an operand (standard input, for split).
// - An option given twice counts once; of its values the last one counts.
// - Options and operands may mix (kAnywhere), or the first operand ends the options
//   (kBeforeOperands: the program's own options stand before the command's name).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesselon {

namespace cli {

// One option that a command takes: its short letter (0 for none), its long name without the
// dashes ("" for none), and whether it takes a value.
struct DeclaredOption {
  char letter = 0;
  std::string_view name;
  bool takesValue = false;
};

enum class OperandOrder {
  kAnywhere,        // "split FILE --size 1M": options after operands too
  kBeforeOperands,  // "tesselon-cli -V", "tesselon-cli split -V": the rest is the command's
};

// What was wrong with the command line, with the option as the user wrote it ("--fast", "-x",
// "-s", "--self-restoring").
struct OptionSlip {
  enum Kind {
    kNone,
    kUnknown,          // no option of that name
    kMissingValue,     // an option that takes a value stood last
    kUnexpectedValue,  // "--force=yes", "-q=1": a switch given a value
  };
  Kind kind = kNone;
  std::string option;
};

// The arguments as parsed. Options are asked for by their long name, or by their letter for an
// option that has none; asking for an option the command does not take is a fault of the
// program (std::logic_error).
class ParsedArguments {
 public:
  explicit ParsedArguments(std::span<const DeclaredOption> declarations)
      : declarations_(declarations.begin(), declarations.end()), given_(declarations.size()) {}

  bool isSet(std::string_view name) const { return given_[indexOf(name)].set; }
  // The last value given, or "" when none was.
  const std::string& value(std::string_view name) const { return given_[indexOf(name)].value; }

  // The operands, in order.
  const std::vector<std::string>& operands() const { return operands_; }

  // The slip to report: the first unknown option, or else the first other slip; kNone when all
  // was well. The whole line is parsed whatever the slips, so that "--help" anywhere is seen.
  const OptionSlip& slip() const { return slip_; }

 private:
  friend ParsedArguments parseArguments(std::span<const DeclaredOption>,
                                        std::span<const std::string>, OperandOrder);
  struct Given {
    bool set = false;
    std::string value;
  };
  std::size_t indexOf(std::string_view name) const;
  void note(OptionSlip::Kind kind, std::string option);

  std::vector<DeclaredOption> declarations_;  // their names are literals of the program
  std::vector<Given> given_;
  std::vector<std::string> operands_;
  OptionSlip slip_;
};

// Parses `arguments` (those after the program's or the command's name) against `declarations`.
ParsedArguments parseArguments(std::span<const DeclaredOption> declarations,
                               std::span<const std::string> arguments, OperandOrder order);

}  // namespace cli

}  // namespace tesselon
