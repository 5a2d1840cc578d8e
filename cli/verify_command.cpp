// tesselon-cli verify: follows a chain the way the joiner does, without writing anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "join/chain_checksums.h"
#include "join/chain_joiner.h"
#include "join/chain_rebuild.h"
#include "join/chain_recovery.h"
#include "join/located_files.h"
#include "join/piece_places.h"
#include "join/renamed_pieces.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace {


// The command's help (--help).
std::string verifyUsage() {
  // The exit statuses promised at the end are those verifyCommand returns, so a change on either
  // side needs the same change on the other.
  return words::text(
      "Usage: tesselon-cli verify [OPTIONS] [--] FIRST_PIECE [PLACE]...\n"
      "\n"
      "Follows the pieces from FIRST_PIECE without writing anything, and prints each piece with "
      "its\n"
      "data size, the total, and the name the joined file would take. Each PLACE is, as for join, "
      "a\n"
      "folder or a file searched for the pieces and files not in FIRST_PIECE's folder.\n"
      "\n"
      "  -q, --quiet    Prints nothing (the exit status is the result)\n"
      "  -v, --verbose  (every piece is always printed)\n"
      "  -h, --help     Shows this help\n"
      "\n"
      "Where recovery files (*.par2) holding FIRST_PIECE are in its folder, every file is first\n"
      "checked with them.\n"
      "\n"
      "Exit status: 0 the chain is whole, 1 failure (a piece not found, invalid, or beyond what\n"
      "             the recovery files can mend), 2 usage error,\n"
      "             3 files are lost or damaged, and the recovery files can mend them\n"
      "               (tesselon-cli repair FIRST_PIECE)\n");
}

}  // namespace

// Gives its verdict in two stages. Recovery files beside the first piece, if found, are checked
// first, and a lost or damaged file ends the run there; otherwise the chain is followed through
// rebuildChain with a writer that only proves. The piece list is printed after the whole chain has
// passed, so a broken chain shows its stop and no partial list.
int verifyCommand(const std::vector<std::string>& arguments) {
  int status = kSuccess;
  const std::optional<CommandArguments> given =
      parseCommand({}, "verify", arguments, verifyUsage(), &status, /*takesMore=*/true);
  // Without parsed arguments there is nothing to verify, and the status filled in by parseCommand
  // is the result.
  if (!given) return status;
  const std::string& first = given->file;
  const std::vector<std::string>& places = given->more;
  const bool quiet = given->isSet("quiet");
  auto say = [&](const std::string& line) {
    if (!quiet) printOut(line);
  };
  std::unique_ptr<FileServices> system = makeSystemFileServices();
  // The files of the further places are read as if they stood beside the first piece, as the
  // join reads them.
  chain::LocatedFiles placed(*system);
  FileServices* const files = &placed;
  chain::ChainReader reader(*files);
  const std::vector<std::string> reserved{paths::folderOf(first) + chain::kTempName};
  try {
    // The places come before every lookup through placed, so that the search for recovery files
    // and the walk along the chain both see them.
    chain::addPlaces(*system, placed, paths::folderOf(first), places);
    const std::vector<chain::StandInFile> standIns =
        chain::findRenamedPieces(*system, placed, first, places);
    if (!quiet) tellStandIns(standIns);
    // Recovery files beside the chain tell first whether every file of it is whole, and what
    // can be rebuilt when one is not.
    if (std::optional<chain::ChainRecovery> recovery =
            chain::ChainRecovery::findBeside(*files, first)) {
      const chain::RecoveryCheck checked = recovery->check();
      // A sound result falls through to the walk below, which still has to give the piece sizes,
      // the total and the joined name.
      if (!checked.sound()) {
        for (const chain::RecoveredFile& f : checked.files) {
          if (f.state == chain::RecoveredFileState::kSound) continue;
          printError(paths::join(recovery->folder(), f.name), chain::stateWords(f.state));
        }
        printError(first, chain::recoveryAdvice(checked, first));
        // Both outcomes are bad news, told apart by status: with one piece lost and enough
        // recovery data the result is kRepairable, with too little it is kFailure.
        if (!checked.repairable()) return kFailure;
        return kRepairable;
      }
    }
    // The rebuild path with nothing to write: with the split's checksum file, every piece is
    // read and checked against it.
    std::optional<ProgressLine> progress;
    // The progress line is made at the first report, so a chain that stops before any report never
    // shows one. The callback holds progress by reference, so progress has to be declared before
    // proof.
    chain::ProofOnly proof([&](std::int64_t done, std::int64_t total) {
      if (!progress) progress.emplace(words::text("Checking"), !quiet);
      progress->update(done, total);
    });
    chain::CheckedChain chain;
    const chain::ChainEnd end = chain::rebuildChain(*files, reader, first, reserved, proof, chain);
    // Ends the progress line before the stop or the results are printed; does nothing if none was
    // made.
    progress.reset();
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, reader.state());
      return kFailure;
    }
    const chain::ChainState& s = reader.state();
    // A piece found in a further place is listed where it really lies, not beside the first piece.
    for (const chain::FollowedPiece& p : chain.pieces) {
      say(placed.located(p.path) + '\t' + std::to_string(p.dataBytes));
    }
    // Without digests the run still succeeds, but then only the chain and the sizes stand behind
    // that result.
    say(words::text("checksums").str() + '\t' +
        (chain.digests ? words::text("match (%1)").arg(placed.located(chain.checksumPath))
                       : words::text("none (only the chain and the sizes were checked)"))
            .str());
    // The piece count is passed twice: once to choose between "piece" and "pieces", once to fill
    // %2.
    say(words::text("total").str() + '\t' +
        words::text("%1 bytes (%2 piece)", "%1 bytes (%2 pieces)", s.pieces)
            .arg(std::to_string(s.totalBytes), std::to_string(s.pieces))
            .str());
    say(words::text("joined").str() + '\t' + s.folder +
        chain::rebuiltName(*files, s.folder, s.baseName));
  } catch (const RuntimeFailure& failure) {
    // A failure thrown anywhere in the block is reported against the first piece, whichever file
    // caused it. Unwinding has already destroyed the progress line by then.
    printFailure(failure, first);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
