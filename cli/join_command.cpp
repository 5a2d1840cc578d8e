// tesselon-cli join: the window's joiner for the command line, and the rebuilt bytes on
// standard output for a pipe.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/chain_names.h"
#include "cli/commands.h"
#include "cli/local_paths.h"
#include "cli/progress_line.h"
#include "join/chain_checksums.h"
#include "join/chain_joiner.h"
#include "join/chain_rebuild.h"
#include "join/chain_recovery.h"
#include "join/located_files.h"
#include "join/piece_places.h"
#include "join/recovering_run.h"
#include "join/renamed_pieces.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "platform/standard_streams.h"
#include "words/failure_words.h"
#include "words/translation.h"

namespace tesselon {

namespace {


// The command's help (--help).
std::string joinUsage() {
  return words::text(
      "Usage: tesselon-cli join [OPTIONS] [--] FIRST_PIECE [PLACE]...\n"
      "\n"
      "Follows the pieces from FIRST_PIECE, rebuilds the original file and prints its path.\n"
      "Where a file of that name is there already, TSL.bak is added to the name (where that file\n"
      "holds the same data, nothing is made and its path is printed). The pieces are only read.\n"
      "Where pieces are lost or damaged and the recovery files (*.par2) of their folder can mend\n"
      "them, the join goes on from rebuilt pieces and names the rebuilt files on standard error\n"
      "(with -q too). The rebuilt files stand only for a while in the folder joined into ($TMPDIR\n"
      "with --out -); nothing is written to the pieces' folder. Where they cannot be mended, the\n"
      "lost files and the recovery slices are counted. Without a checksum file (*.sha256), the\n"
      "pieces are checked with the recovery files before the join. Without either, standard error\n"
      "says that the data could not be checked and where it looked (not with -q).\n"
      "Pieces of the self-restoring form are joined and checked the same way when FIRST_PIECE is\n"
      "their checksum file, a restore script (FILENAME.sh, FILENAME.bat) or their first piece.\n"
      "Each PLACE that follows (a folder or a file, any number) is searched, in order, for the\n"
      "pieces, checksum file and recovery files that are not in FIRST_PIECE's folder (as when the\n"
      "pieces were carried on several USB sticks).\n"
      "\n"
      "  -o, --out DIR  Makes the original file in DIR (the pieces' folder unless given).\n"
      "  -o, --out FILE Where the path is not a folder, makes the original file under that name\n"
      "                 (its folder must be there). Where a file of that name is there, TSL.bak "
      "is\n"
      "                 added to the name, as for the original name; nothing is replaced.\n"
      "                 With -, writes the original file's data to standard output (for a pipe to\n"
      "                 tar or ssh); the chain is checked before the first byte is written.\n"
      "      --no-sync  Does not wait for the data written to reach the disk (for working copies\n"
      "                 deleted soon)\n"
      "  -q, --quiet    Shows neither progress nor the path of the file made (errors only)\n"
      "  -v, --verbose  Prints each piece joined, with its data size\n"
      "  -h, --help     Shows this help\n"
      "\n"
      "On a terminal, the progress is shown on one line of standard error.\n"
      "Exit status: 0 success, 1 failure (a piece not found, invalid, ...), 2 usage error\n");
}

// Writes all of `size` bytes to standard output.
void writeOut(const char* data, std::int64_t size) {
  writeAll(standardOutputHandle(), data, size, "-");
}

// The rebuild path's stream destination: the chain's data, piece by piece, on standard output.
// Every piece is proven before any byte goes out (what is written to a pipe cannot be taken
// back), from the files the walk kept open, so the bytes checked are the bytes streamed.
class StandardOutput final : public chain::RebuildDestination {
 public:
  StandardOutput(ProgressLine& progress,
                 const std::function<void(const chain::FollowedPiece&)>& listed)
      : progress_(progress), listed_(listed) {}

  void take(FileServices& files, chain::CheckedChain& layout, std::int64_t total) override {
    // The pieces as the walk found them; one that changed since is not streamed.
    std::int64_t done = 0;
    std::vector<char> buffer(1 << 20);
    try {
      for (chain::FollowedPiece& piece : layout.pieces) {
        OpenFile file = chain::takePieceFile(files, piece);
        for (std::int64_t at = 0; at < piece.dataBytes;) {
          const std::int64_t n = std::min<std::int64_t>(piece.dataBytes - at,
                                                        static_cast<std::int64_t>(buffer.size()));
          file.readAt(piece.dataOffset + at, buffer.data(), n);
          writeOut(buffer.data(), n);
          at += n;
          done += n;
          progress_.update(done, total);
        }
        file.close();
        listed_(piece);
      }
    } catch (const RuntimeFailure& failure) {
      // Bytes that went out cannot be taken back: a piece cut while it was streamed fails the
      // stream as it is, and is never a lost piece to stream again from its rebuilt copy.
      if (done == 0 || !chain::lostPieceFailure(failure)) throw;
      throw RuntimeFailure(failure.operation(), failure.path(), words::reasonOf(failure).str(),
                           FailureKind::kOther);
    }
  }

 private:
  ProgressLine& progress_;
  const std::function<void(const chain::FollowedPiece&)>& listed_;
};

// The chain's data on standard output. The whole chain is followed first without writing
// anything, so that a chain that is broken or missing a piece writes nothing; `stop` tells where
// it stopped.
chain::ChainEnd streamChain(FileServices& files, const std::string& firstPiece,
                            ProgressLine& progress,
                            const std::function<void(const chain::FollowedPiece&)>& listed,
                            chain::ChainState& stop, const chain::WhenUnproven& unproven) {
  chain::ChainReader reader(files);
  chain::CheckedChain layout;
  StandardOutput out(progress, listed);
  const chain::ChainEnd end =
      chain::rebuildChain(files, reader, firstPiece, {}, out, layout, unproven);
  if (end != chain::ChainEnd::kComplete) stop = reader.state();
  return end;
}

// Where the stream rebuilds lost pieces: the pieces' folder may be read only, and the data goes
// to a pipe, so the system's folder for temporary files ($TMPDIR).
std::string streamScratchFolder() { return cli::temporaryFolder(); }

// Tells, on standard error, which files of the set the recovery files rebuilt for this join,
// and that the pieces' folder still holds the loss.
void tellRepaired(const chain::RecoveryNote& note, const std::string& firstPiece) {
  const std::string folder = paths::folderOf(firstPiece);
  for (const chain::RecoveredFile& f : note.repaired) {
    // A file whose bytes stood under another name of the set was read from there.
    const std::string foundUnder = f.foundUnder;
    printError(paths::join(folder, f.name),
               foundUnder.empty()
                   ? words::text("%1. Rebuilt from the recovery files and joined.")
                         .arg(chain::stateWords(f.state))
                   : words::text("Its data stood under %1; it was read from there and joined.")
                         .arg(foundUnder));
  }
  printError(firstPiece,
             words::text("Rebuilt %1 file from the recovery files and joined. The files of the "
                         "folder are as they were (to mend them: tesselon-cli repair '%2')",
                         "Rebuilt %1 files from the recovery files and joined. The files of the "
                         "folder are as they were (to mend them: tesselon-cli repair '%2')",
                         static_cast<long long>(note.repaired.size()))
                 .arg(std::to_string(note.repaired.size()), firstPiece));
}

// What the recovery files could not do for a join that failed.
void tellUnrepaired(const chain::RecoveryNote& note, const std::string& firstPiece) {
  if (note.repairFailure) printFailure(*note.repairFailure, firstPiece);
  if (note.beyond) printError(firstPiece, *note.beyond);
}

// Why `--out` cannot take `value`: a folder that exists takes the rebuilt file under its own
// name; any other path names the rebuilt file, and must end in a name the join can give, in a
// folder that exists. Nothing when it can.
std::optional<std::string> outputPathProblem(const std::string& value) {
  if (cli::pathState(value).isFolder) return std::nullopt;
  if (value.ends_with('/') || value.ends_with(paths::kSeparator)) {
    return words::text("No such folder.");
  }
  // The name as given (".." stays a name, for the refusal to tell), in native separators.
  std::string native = value;
#ifdef _WIN32
  std::replace(native.begin(), native.end(), '/', '\\');
#endif
  const std::string name = paths::nameOf(native);
  const std::string absolute = cli::absolutePath(value);
  if (std::optional<std::string> why = chain::nameRefusal(name)) {
    return words::text("No file can be made under this name. %1").arg(*why);
  }
  const std::string parent = cli::parentFolder(absolute);
  if (!cli::pathState(parent).isFolder) {
    return words::text("The folder to make it in, %1, does not exist.").arg(parent);
  }
  return std::nullopt;
}

}  // namespace

int joinCommand(const std::vector<std::string>& arguments) {
  static constexpr cli::DeclaredOption kOptions[] = {{'o', "out", true}, {0, "no-sync"}};
  int status = kSuccess;
  const std::optional<CommandArguments> given =
      parseCommand(kOptions, "join", arguments, joinUsage(), &status, /*takesMore=*/true);
  if (!given) return status;
  const std::string& first = given->file;
  const std::vector<std::string>& places = given->more;
  const bool quiet = given->isSet("quiet");
  const bool verbose = given->isSet("verbose");
  const bool toStandardOutput = given->value("out") == "-";
  if (given->isSet("out") && !toStandardOutput) {
    if (std::optional<std::string> why = outputPathProblem(given->value("out"))) {
      return usageError("join", "--out " + given->value("out") + ": " + *why);
    }
  }
  if (toStandardOutput && isTerminal(standardOutputHandle())) {
    return usageError("join",
                      words::text("--out - does not write the data to a terminal. Connect it to "
                                  "a pipe or a file."));
  }

  std::unique_ptr<FileServices> system = makeSystemFileServices();
  // The files of the further places are read as if they stood beside the first piece.
  chain::LocatedFiles placed(*system);
  FileServices* const files = &placed;
  // Listed on standard error when the data takes standard output; a piece from another place
  // under the path it was read from.
  auto list = [&](const chain::FollowedPiece& piece) {
    if (!verbose) return;
    const std::string line = placed.located(piece.path) + '\t' + std::to_string(piece.dataBytes);
    if (toStandardOutput) {
      writeText(standardErrorHandle(), line + "\n");
    } else {
      printOut(line);
    }
  };
  // A join that meets lost pieces goes on from pieces rebuilt out of the recovery files beside
  // them (join/recovering_run.h); what they could not do is told with the failure.
  chain::RecoveryNote note;
  try {
    chain::addPlaces(*system, placed, paths::folderOf(first), places);
    // Pieces saved under other names are read where their content is, looked for once the run
    // has stopped at a lost piece; the user hears which file stood in for which name, -q or not,
    // as the data did not come from the names the set lists.
    const chain::LookAside lookAside = [&] {
      const std::vector<chain::StandInFile> standIns =
          chain::findRenamedPieces(*system, placed, first, places);
      tellStandIns(standIns);
      return !standIns.empty();
    };
    ProgressLine progress(words::text("Joining"), !quiet);
    if (toStandardOutput) {
      // Scratch files that a killed stream left in the temporary folder go at the next one.
      runfiles::removeLeftovers(*files, streamScratchFolder());
      chain::ChainState stop;
      const std::string scratch = streamScratchFolder();
      const chain::ChainEnd end = chain::runRecovering(
          *files, first, scratch,
          [&](FileServices& through, const chain::WhenUnproven& unproven) {
            return streamChain(through, first, progress, list, stop, unproven);
          },
          note, lookAside);
      progress.clear();
      if (end != chain::ChainEnd::kComplete) {
        printChainStop(end, stop);
        tellUnrepaired(note, first);
        return kFailure;
      }
      if (!note.repaired.empty()) tellRepaired(note, first);
      if (note.unchecked && !quiet) {
        printError(first, chain::uncheckedWords(paths::folderOf(first)));
      }
      return kSuccess;
    }
    chain::JoinOptions request;
    std::string outputFolder;  // empty: the pieces' folder
    if (given->isSet("out")) {
      outputFolder = cli::absolutePath(given->value("out"));
      // A path that is no folder names the rebuilt file itself, in a folder that exists.
      if (!cli::pathState(outputFolder).isFolder) {
        request.outputName = paths::nameOf(outputFolder);
        outputFolder = paths::folderOf(outputFolder);
      }
      request.outputFolder = outputFolder;
    }
    request.flush = !given->isSet("no-sync");
    request.progress = [&](std::int64_t done, std::int64_t total) { progress.update(done, total); };
    // Lost pieces are rebuilt beside the rebuilt file: the pieces' folder may be read only.
    const std::string scratchFolder = outputFolder.empty() ? paths::folderOf(first) : outputFolder;
    std::optional<chain::ChainJoiner> joiner;
    chain::ChainEnd end = chain::runRecovering(
        *files, first, scratchFolder,
        [&](FileServices& through, const chain::RunAids& aids) {
          joiner.emplace(through);
          return joiner->join(first, request.with(aids));
        },
        note, lookAside);
    progress.clear();
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, joiner->state());
      tellUnrepaired(note, first);
      return kFailure;
    }
    for (const chain::FollowedPiece& piece : joiner->pieces()) list(piece);  // in chain order
    if (!note.repaired.empty()) tellRepaired(note, first);
    // Said where a user sees it, as a join of a damaged piece would otherwise pass unnoticed.
    if (note.unchecked && !quiet) {
      printError(first, chain::uncheckedWords(paths::folderOf(first)));
    }
    const std::string rebuilt = joiner->rebuiltPath();
    if (joiner->alreadyThere() && !quiet) {
      printError(rebuilt,
                 words::text("A file with the same data is there already, so none was made."));
    }
    if (!quiet) printOut(rebuilt);
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, first);
    tellUnrepaired(note, first);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
