// What the commands of tesselon-cli share: messages, option parsing and its errors.
#include "cli/commands.h"
#include "cli/local_paths.h"
#include "join/first_piece.h"
#include "words/failure_words.h"
#include "words/translation.h"

namespace tesselon {

// Turns what a command meets into lines on the two standard streams and into an exit status.
// Errors pass through printError, which puts the program's name and a subject before the reason,
// while results go to standard output. parseCommand turns the raw arguments into a
// CommandArguments; when it returns nothing, it has already printed its text and set *status, so
// the caller has only to return that status. All printing ends in writeText, which drops the
// result of the write, so a stream that takes no data changes no exit status here.
void writeText(StreamHandle stream, const std::string& text) {
  (void)tryWriteAll(stream, text.data(), static_cast<std::int64_t>(text.size()));
}

void printError(const std::string& subject, const std::string& reason) {
  // One write, so that a line is never split by another stream's output.
  writeText(standardErrorHandle(),
            "tesselon-cli: " + (subject.empty() ? reason : subject + ": " + reason) + "\n");
}

void printFailure(const RuntimeFailure& failure, const std::string& file) {
  // A path carried by the failure itself wins, as it may be another file than the one the command
  // was given; `file` is used only when that path is empty.
  printError(failure.path().empty() ? file : failure.path(), words::reasonOf(failure));
}

void tellStandIns(const std::vector<chain::StandInFile>& standIns) {
  for (const chain::StandInFile& s : standIns) {
    printError(s.path,
               words::text("%1 is missing: this file of the same content is read in its "
                           "place.")
                   .arg(s.name));
  }
}

void printOut(const std::string& text) { writeText(standardOutputHandle(), text + "\n"); }

int usageError(const std::string& command, const std::string& reason) {
  printError(command, reason);
  // The command brings its own space: "split" gives "tesselon-cli split --help", an empty command
  // "tesselon-cli --help".
  const std::string more =
      words::text("More: tesselon-cli %1--help").arg(command.empty() ? command : command + ' ');
  writeText(standardErrorHandle(), more + "\n");
  return kUsageError;
}

// The parser's own texts are English; these are the ones a user meets.
std::string slipText(const cli::OptionSlip& slip) {
  switch (slip.kind) {
    case cli::OptionSlip::kUnknown:
      return words::text("Unknown option: %1").arg(slip.option);
    case cli::OptionSlip::kMissingValue:
      return words::text("%1 needs a value.").arg(slip.option);
    case cli::OptionSlip::kUnexpectedValue:
      return words::text("%1 takes no value.").arg(slip.option);
    case cli::OptionSlip::kNone:
      break;
  }
  return {};
}

std::optional<CommandArguments> parseCommand(std::span<const cli::DeclaredOption> options,
                                             const std::string& command,
                                             const std::vector<std::string>& arguments,
                                             const std::string& usage, int* status,
                                             bool takesMore) {
  std::vector<cli::DeclaredOption> declarations(options.begin(), options.end());
  // Added to a copy, so a command declares only the options of its own.
  declarations.insert(declarations.end(), {{'q', "quiet"}, {'v', "verbose"}, {'h', "help"}});
  // A lone "-" is an operand; "--" ends the options.
  CommandArguments parsed{
      cli::parseArguments(declarations, arguments, cli::OperandOrder::kAnywhere), {}, {}};
  // --help wins over any mistake beside it.
  if (parsed.isSet("help")) {
    writeText(standardOutputHandle(), usage);
    *status = kSuccess;
    return std::nullopt;
  }
  // Tested before the operands, so "split --size" is reported as a missing value and not as a
  // missing file.
  if (parsed.options.slip().kind != cli::OptionSlip::kNone) {
    *status = usageError(command, slipText(parsed.options.slip()));
    return std::nullopt;
  }
  if (parsed.isSet("quiet") && parsed.isSet("verbose")) {
    *status = usageError(command, words::text("--quiet and --verbose cannot be used together."));
    return std::nullopt;
  }
  const std::vector<std::string>& files = parsed.options.operands();
  // No operand is refused in either case; a second one only without takesMore.
  if (files.empty() || (files.size() > 1 && !takesMore)) {
    *status = usageError(
        command, files.empty() ? words::text("Name a file.") : words::text("Name only one file."));
    return std::nullopt;
  }
  // Success leaves *status untouched. The first operand becomes `file`, the others go to `more` in
  // the order given.
  parsed.file = cli::absolutePath(files.front());
  for (std::size_t i = 1; i < files.size(); ++i) parsed.more.push_back(cli::absolutePath(files[i]));
  return parsed;
}

void printChainStop(chain::ChainEnd end, const chain::ChainState& state) {
  if (end != chain::ChainEnd::kComplete) {
    printError(state.piecePath, chain::stopReason(end, state));
  }
}

}  // namespace tesselon
