// tesselon-cli repair: rebuilds a chain's lost and damaged files from the PAR2 recovery files
// beside it.
#include <string>

#include "cli/commands.h"
#include "join/chain_recovery.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/paths.h"
#include "platform/process_signals.h"
#include "words/translation.h"

namespace tesselon {

namespace {


// The command's help (--help).
std::string repairUsage() {
  return words::text(
      "Usage: tesselon-cli repair [OPTIONS] [--] FIRST_PIECE\n"
      "\n"
      "Uses the recovery files (*.par2) in FIRST_PIECE's folder that hold FIRST_PIECE to rebuild\n"
      "lost or damaged files (pieces, the checksum file, the restore scripts) and put them back "
      "in\n"
      "the folder. FIRST_PIECE itself may be lost.\n"
      "A rebuilt file gets its name only after its MD5 (and the checksum file's SHA-256) is "
      "checked.\n"
      "A damaged file is not deleted: it is kept as NAME.1 (or the next number free).\n"
      "A file found under another file's name (pieces swapped, say) gets its name back without\n"
      "using recovery slices.\n"
      "\n"
      "  -q, --quiet    Prints nothing (the exit status is the result)\n"
      "  -v, --verbose  (every file is always printed)\n"
      "  -h, --help     Shows this help\n"
      "\n"
      "Exit status: 0 repaired, or nothing needed repair,\n"
      "             1 failure (no recovery files, too much lost, ...; nothing was written then),\n"
      "             2 usage error,\n"
      "             130 stopped (SIGINT or SIGTERM; nothing was changed)\n");
}

}  // namespace

int repairCommand(const std::vector<std::string>& arguments) {
  int status = kSuccess;
  const std::optional<CommandArguments> given =
      parseCommand({}, "repair", arguments, repairUsage(), &status);
  if (!given) return status;
  const std::string& first = given->file;
  const bool quiet = given->isSet("quiet");
  auto say = [&](const std::string& line) {
    if (!quiet) printOut(line);
  };
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const std::string folder = paths::folderOf(first);
  // The first SIGINT or SIGTERM only asks the repair to stop, so that it can put the folder back.
  InterruptGuard interrupt;
  try {
    std::optional<chain::ChainRecovery> recovery = chain::ChainRecovery::findBeside(*files, first);
    if (!recovery) {
      printError(first, words::text("No recovery files (*.par2) holding this piece were found."));
      return kFailure;
    }
    recovery->setStopCheck([&interrupt] { return interrupt.requested(); });
    // Another repair of the set moves files about while it names them: with the folder's naming
    // lock held from the check to the last name, two repairs come one after the other, and the
    // later one finds nothing left to do instead of a set caught halfway.
    const std::unique_ptr<FolderLock> naming = files->lockFolder(folder);
    chain::RecoveryCheck checked = recovery->check();
    if (checked.sound()) {
      say(words::text("Nothing needs repair (the %1 file is sound)",
                      "Nothing needs repair (all %1 files are sound)",
                      static_cast<long long>(checked.files.size()))
              .arg(std::to_string(checked.files.size())));
      return kSuccess;
    }
    for (const chain::RecoveredFile& f : checked.files) {
      if (f.state != chain::RecoveredFileState::kSound) {
        printError(paths::join(folder, f.name), chain::stateWords(f));
      }
    }
    if (!checked.repairable()) {
      printError(first, chain::beyondRecoveryWords(checked));
      return kFailure;
    }
    chain::RepairResult result;
    for (int attempt = 1;; ++attempt) {
      try {
        result = recovery->repair(checked);
        break;
      } catch (const RuntimeFailure& failure) {
        // A file that the rebuild was reading vanished: another run's repair has moved it. A new
        // look tells what is left to do (nothing, most likely).
        if (failure.kind() != FailureKind::kNotFound || attempt >= 2 || interrupt.requested()) {
          throw;
        }
        checked = recovery->check();
        if (checked.sound()) break;
        if (!checked.repairable()) {
          printError(first, chain::beyondRecoveryWords(checked));
          return kFailure;
        }
      }
    }
    for (const auto& [name, kept] : result.keptAside) {
      say(words::text("kept").str() + '\t' +
          words::text("%1 (the damaged %2)").arg(paths::join(folder, kept), name).str());
    }
    for (const auto& [from, to] : result.renamed) {
      say(words::text("renamed").str() + '\t' +
          words::text("%1 (it stood under %2)").arg(paths::join(folder, to), from).str());
    }
    const std::vector<std::string> rebuilt = result.rebuilt;
    for (const std::string& name : rebuilt) {
      say(words::text("repaired").str() + '\t' + paths::join(folder, name));
    }
    if (rebuilt.empty() && result.renamed.empty()) {
      say(words::text("Nothing needs repair (another repair mended it already)"));
    }
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, first);
    return interrupt.requested() ? kInterrupted : kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
