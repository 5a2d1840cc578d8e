// tesselon-cli: the window's split and join for scripts and the command line.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "integrity/sha256.h"
#include "platform/failure.h"
#include "platform/process_signals.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"
#include "platform/system_locale.h"
#include "recovery/par2_hashes.h"
#include "words/failure_words.h"
#include "words/translation.h"

using namespace tesselon;

namespace {

// The program's help, on standard output for --help and standard error without a command.
std::string usage() {
  return words::text(
             "Usage: tesselon-cli [-h | -V] COMMAND [OPTIONS] [--] FILE\n"
             "\n"
             "  split FILE          Splits FILE and writes the pieces to OUT/tesselon/.\n"
             "  join FIRST_PIECE    Joins the pieces and prints the path of the file it made.\n"
             "  verify FIRST_PIECE  Checks the chain of pieces without writing anything.\n"
             "  repair FIRST_PIECE  Rebuilds lost pieces from the recovery files (*.par2).\n"
             "\n"
             "  -h, --help     Shows this help (COMMAND --help for that command's)\n"
             "  -V, --version  Shows the version\n"
             "\n"
             "Exit status: 0 success, 1 failure, 2 usage error (nothing changed),\n"
             "             130 stopped by SIGINT or SIGTERM (after cleaning up)\n"
             "More: tesselon-cli COMMAND --help, man tesselon-cli\n")
      .str();
}

// The program proper; main() adds what ends every run with a message. `arguments` are those
// after the program's name, in UTF-8.
int run(const std::vector<std::string>& arguments) {
  // The digests' libraries set up while memory is there, before any thread starts.
  integrity::prepareSha256();
  recovery::prepareMd5();
  static constexpr cli::DeclaredOption kOptions[] = {{'h', "help"}, {'V', "version"}};
  // Everything from the command's name on belongs to the command.
  const cli::ParsedArguments parsed =
      cli::parseArguments(kOptions, arguments, cli::OperandOrder::kBeforeOperands);
  if (parsed.slip().kind != cli::OptionSlip::kNone) return usageError({}, slipText(parsed.slip()));
  if (parsed.isSet("version")) {
    writeText(standardOutputHandle(), "tesselon-cli " TESSELON_VERSION "\n");
    return kSuccess;
  }
  if (parsed.isSet("help")) {
    writeText(standardOutputHandle(), usage());
    return kSuccess;
  }
  if (parsed.operands().empty()) {
    writeText(standardErrorHandle(), usage());
    return kUsageError;
  }
  const std::string& command = parsed.operands().front();
  const std::vector<std::string> rest(parsed.operands().begin() + 1, parsed.operands().end());
  if (command == "split") return splitCommand(rest);
  if (command == "join") return joinCommand(rest);
  if (command == "verify") return verifyCommand(rest);
  if (command == "repair") return repairCommand(rest);
  return usageError({}, words::text("Unknown command: %1").arg(command));
}

}  // namespace

static_assert(kFailure == 1, "the last catch ends with status 1");

int main(int argc, char** argv) {
  ignoreFileSizeLimit();
  // The system's texts (the reasons of failed calls) in the user's language.
  useSystemLocale();
  // The locale variables choose the language: English under C/POSIX and for languages without
  // a catalogue (a catalogue that cannot be read leaves English too).
  words::useLanguage(words::commandLineLanguage(words::localeFromEnvironment()));
  // What the commands cannot handle where it happens still ends in a message and status 1
  // (kFailure), after the unwinding that takes the run's files away; never in an abort.
  return runWithLastCatch("tesselon-cli", words::outOfMemoryWords(),
                          [&] { return run(programArguments(argc, argv)); });
}
