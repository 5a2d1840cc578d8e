// The commands of tesselon-cli and what they share: option parsing, messages, exit statuses.
// Each command takes its own arguments (after the command's name) and returns the exit status;
// messages go to standard error as "tesselon-cli: FILE: reason".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "join/chain_reader.h"
#include "join/renamed_pieces.h"
#include "platform/failure.h"
#include "platform/standard_streams.h"

namespace tesselon {

// The exit statuses, as --help and the man page give them.
enum ExitStatus : int {
  kSuccess = 0,
  kFailure = 1,        // the work failed (a file, the system, a broken chain)
  kUsageError = 2,     // the command line was wrong; nothing was touched
  kRepairable = 3,     // verify: files are lost or damaged, and the recovery files can rebuild them
  kInterrupted = 130,  // stopped by SIGINT or SIGTERM, after cleaning up
};

int splitCommand(const std::vector<std::string>& arguments);
int joinCommand(const std::vector<std::string>& arguments);
int verifyCommand(const std::vector<std::string>& arguments);
int repairCommand(const std::vector<std::string>& arguments);

// "tesselon-cli: SUBJECT: reason" (a file's path, an option or a command as the subject), or
// "tesselon-cli: reason" for an empty subject, on standard error.
void printError(const std::string& subject, const std::string& reason);

// The failure a command met while working on `file`, as printError tells it: of the path the
// failure names, or of `file` when it names none; in the words for the user.
void printFailure(const RuntimeFailure& failure, const std::string& file);

// One line on standard error for each file read in place of a name of the set.
void tellStandIns(const std::vector<chain::StandInFile>& standIns);

// Writes `text` and a line end to standard output.
void printOut(const std::string& text);

// Writes `text` as it is to `stream` (standard output or error); what a stream does not take is
// let go, as a message has nowhere else to go. A Windows console shows it as wide characters.
void writeText(StreamHandle stream, const std::string& text);

// A usage error of `command`: the message and a pointer to its --help, on standard error.
int usageError(const std::string& command, const std::string& reason);

// The parser's slip in the program's words, naming the option as the user wrote it.
std::string slipText(const cli::OptionSlip& slip);

// A command's arguments as parsed, in the types that the commands work with; an argument is
// UTF-8 text on every system.
struct CommandArguments {
  cli::ParsedArguments options;
  std::string file;               // the first operand, made absolute
  std::vector<std::string> more;  // the further operands, made absolute

  bool isSet(std::string_view name) const { return options.isSet(name); }
  const std::string& value(std::string_view name) const { return options.value(name); }
};

// Parses `arguments` of `command` against its `options` and those that every command takes
// (-q, -v, -h), and expects exactly one operand; with `takesMore`, further operands are taken
// too. Without one, with a slip or for --help (`usage` on standard output) it returns nothing and
// sets `*status`.
std::optional<CommandArguments> parseCommand(std::span<const cli::DeclaredOption> options,
                                             const std::string& command,
                                             const std::vector<std::string>& arguments,
                                             const std::string& usage, int* status,
                                             bool takesMore = false);

// The joiner's message for a chain that stopped at state.piecePath, on standard error: why, as
// far as the walk's state tells it (chain::stopReason).
void printChainStop(chain::ChainEnd end, const chain::ChainState& state);

}  // namespace tesselon
