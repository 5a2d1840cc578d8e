// tesselon-cli split: the window's split, with the window's defaults and sizes with units.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "chain/chain_names.h"
#include "cli/commands.h"
#include "cli/local_paths.h"
#include "cli/progress_line.h"
#include "integrity/checksum_file.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/input_stream.h"
#include "platform/paths.h"
#include "platform/process_signals.h"
#include "split/chained_form.h"
#include "split/earlier_set.h"
#include "split/piece_limits.h"
#include "split/piece_naming.h"
#include "split/self_restoring_form.h"
#include "split/size_text.h"
#include "split/split_run.h"
#include "split/stream_split.h"
#include "words/failure_words.h"
#include "words/translation.h"

namespace tesselon {

namespace {


// The command's help (--help).
std::string splitUsage() {
  return words::text(
      "Usage: tesselon-cli split [OPTIONS] [--] FILE\n"
      "       tesselon-cli split --name NAME [OPTIONS] -\n"
      "\n"
      "Splits FILE and writes the pieces to OUT/tesselon/ (OUT is FILE's folder unless given).\n"
      "A - in place of FILE reads standard input (a pipe, a redirection) to its end and splits it\n"
      "(e.g. tar c DIR | tesselon-cli split --name DIR.tar -). The original's name is given with\n"
      "--name, and OUT is the current folder unless given. The pieces get their names once all is "
      "read.\n"
      "\n"
      "  -s, --size SIZE    The data size of one piece (200 unless given). A number without a\n"
      "                     unit is kilobytes (1000 bytes); 1.44 and 1e3 are fine. Units: B, K, "
      "M,\n"
      "                     G, T (powers of 1000), KiB, MiB, GiB, TiB (powers of 1024), in upper "
      "or\n"
      "                     lower case. Examples: 1.44 (1440 bytes), 10M, 700MiB. A piece of the\n"
      "                     TSL form is this data with a header before it (the next piece's name\n"
      "                     and 7 bytes).\n"
      "  -f, --file-size SIZE\n"
      "                     Chooses the data size so that one piece (with its header in the TSL\n"
      "                     form) is at most SIZE. SIZE is written as for --size, or fat32 (4 GiB\n"
      "                     less 1 byte, the largest file FAT32 holds). With --recovery, the data\n"
      "                     is made smaller so that each recovery file too is at most SIZE (one\n"
      "                     recovery slice and the set's description), one slice a file.\n"
      "                     Not with --size or --number. With -, it is chosen so that input of "
      "any\n"
      "                     length fits (by the longest names of up to a million pieces).\n"
      "  -n, --number N     Makes N pieces of equal data (only the last is shorter), choosing the\n"
      "                     size that gives N pieces, the last one counted. A very small file may\n"
      "                     give fewer than N. Not with --size.\n"
      "                     Not for standard input (-), whose whole size is not known.\n"
      "      --name NAME    The original file's name when splitting standard input (-) "
      "(required).\n"
      "                     It is written in the end piece, and the join restores the file under "
      "it.\n"
      "      --prefix TEXT  What piece names begin with (file_ unless given)\n"
      "      --ext TEXT     What piece names end with (.tsl unless given)\n"
      "  -o, --out DIR      Where to make them (FILE's folder unless given, the current folder "
      "for\n"
      "                     -); the pieces are made in DIR/tesselon/\n"
      "      --self-restoring\n"
      "                     The self-restoring form (the TSL form unless given): pieces without a\n"
      "                     header, with FILENAME.bat (for Windows' cmd) and FILENAME.sh\n"
      "                     (sh FILENAME.sh restores) to restore the file\n"
      "      --no-sync      Does not wait for the data written to reach the disk (for working\n"
      "                     copies deleted soon; after a power cut the pieces may be damaged)\n"
      "      --no-checksum  Makes no checksum file of the pieces (FILENAME.sha256 is made unless\n"
      "                     told; where that name cannot be used, as when it is another file's,\n"
      "                     it is made under another name, and its path is printed)\n"
      "      --recovery AMOUNT\n"
      "                     Makes recovery data (PAR2) beside the pieces: FILENAME.par2 and\n"
      "                     FILENAME.volXX+YY.par2. AMOUNT is a share of the number of pieces\n"
      "                     (1% to 100%, rounded up to 1 or more, e.g. 5%) or the number of "
      "pieces\n"
      "                     that can be lost and rebuilt (e.g. 3). par2 repair FILENAME.par2\n"
      "                     rebuilds up to that many lost or damaged pieces (where the name is\n"
      "                     another file's, they are made under another name, and the path is\n"
      "                     printed)\n"
      "      --force        Replaces the pieces of another file that stand under the same names\n"
      "                     where they are made (without it, nothing is done and the split fails)\n"
      "  -q, --quiet        Shows neither progress nor any message but errors\n"
      "  -v, --verbose      Prints each piece's path and data size as it is written\n"
      "  -h, --help         Shows this help\n"
      "\n"
      "\n"
      "A piece data size above 1 TB, or a size that gives more than a million pieces, is a usage\n"
      "error, and the size and the count as read are printed. A FILE smaller than one piece still\n"
      "gives a piece holding all the data and an empty end piece (every FILE gives the same "
      "shape,\n"
      "so scripts can handle it as it is). An empty FILE cannot be split (failure).\n"
      "The same holds for input from -. Input from - that would make more than a million pieces\n"
      "(32752 with --recovery) stops the split there (failure). A terminal is not read (usage "
      "error).\n"
      "Splitting the same FILE again removes, together with the new pieces' naming, the earlier\n"
      "pieces that the new names do not take, the earlier checksum file, recovery data and "
      "restore\n"
      "scripts (no part of the earlier set is left). Only files proven to be the program's own "
      "go;\n"
      "other files of like names stay.\n"
      "On a terminal, the progress (share, amount done and total, rate, time left) is shown on "
      "one\n"
      "line of standard error.\n"
      "Exit status: 0 success, 1 failure, 2 usage error, 130 stopped\n");
}

std::string numberText(std::int64_t n) { return std::to_string(n); }

// Whether `text` is made of `allowed` characters alone, and has one at least.
bool onlyOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Whether `text` holds nothing but white space (Unicode's, in UTF-8), or nothing at all.
bool blank(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                                 "\u2029", "\u202F", "\u205F", "\u3000"};
  while (!text.empty()) {
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_prefix(1);
      continue;
    }
    bool space = false;
    for (std::string_view s : kSpaces) {
      if (text.starts_with(s)) {
        text.remove_prefix(s.size());
        space = true;
        break;
      }
    }
    if (!space) return false;
  }
  return true;
}

// The piece data size that cuts `length` bytes into `count` pieces of equal data size and a
// shorter last one. Every split writes the full pieces and then one more piece for the rest,
// which may hold nothing; so `count` files come out when count - 1 pieces are full and the rest
// is shorter than one, and for a file too small for that the size that comes closest.
std::int64_t sizeForCount(std::int64_t length, std::int64_t count) {
  std::int64_t size = length / count + 1;  // the smallest size for which count pieces hold more
  // count - 1 full pieces must fit: (count - 1) * size <= length.
  if (count > 1 && size > length / (count - 1)) size = length / count + (length % count != 0);
  return std::clamp<std::int64_t>(size, 1, sizetext::kLargestCommandLinePiece);
}

// The switches of the split that the command passes on.
struct SplitSwitches {
  bool flush = true;        // false for --no-sync
  bool checksum = true;     // false for --no-checksum
  RecoveryAmount recovery;  // --recovery
};

// The one place where the command's switches reach the split.
SplitResult runSplitWith(FileServices& files, SplitSettings settings, const PieceForm& form,
                         const SplitSwitches& switches, const SplitProgress& progress) {
  settings.flush = switches.flush;
  settings.checksum = switches.checksum;
  settings.recovery = switches.recovery;
  return runSplit(files, settings, form, progress);
}

// How standard input is named in messages and in the progress of a split of a stream.
std::string standardInputName() { return words::text("standard input"); }

// Why the split must not go on without --force: the set of another file stands under the names
// it would write (its first piece's). Nothing when none does, or when the set there is one of
// the same file, which a re-split replaces whole.
std::optional<std::string> otherSetThere(FileServices& files, const std::string& folder,
                                         const SplitSettings& settings) {
  const std::string first = naming::pieceFileName(settings.prefix, 1, settings.extension);
  const std::optional<EarlierSet> earlier = findEarlierSet(files, folder, first, {},
                                                           /*readPieces=*/false);
  if (!earlier || !earlier->proven || earlier->baseName == settings.baseName) return std::nullopt;
  const std::string baseName = earlier->baseName;
  const std::string whose =
      baseName.empty()
          ? words::text("The pieces of a file whose name is not known")
          : words::text("The pieces of another file, \"%1\",").arg(chain::shownName(baseName));
  return words::text(
             "%1 stand here (%2 piece from %3). Nothing was changed. To replace them, "
             "add --force. To keep them, give another place with --out, or other names "
             "with --prefix or --ext.",
             "%1 stand here (%2 pieces from %3). Nothing was changed. To replace them, "
             "add --force. To keep them, give another place with --out, or other names "
             "with --prefix or --ext.",
             earlier->pieces)
      .arg(whose, numberText(earlier->pieces), first);
}

}  // namespace

int splitCommand(const std::vector<std::string>& arguments) {
  static constexpr cli::DeclaredOption kOptions[] = {
      {'s', "size", true}, {'n', "number", true}, {'f', "file-size", true}, {0, "prefix", true},
      {0, "ext", true},    {'o', "out", true},    {0, "self-restoring"},    {0, "no-sync"},
      {0, "no-checksum"},  {0, "recovery", true}, {0, "name", true},        {0, "force"},
  };
  int status = kSuccess;
  const std::string command = "split";
  const std::optional<CommandArguments> given =
      parseCommand(kOptions, command, arguments, splitUsage(), &status);
  if (!given) return status;
  const std::string& file = given->file;

  // A lone "-" reads standard input; "./-" is a file of that name.
  const bool stream = given->options.operands().front() == "-";
  if (stream && !given->isSet("name")) {
    return usageError(command,
                      words::text("To split standard input (-), give the original file's name "
                                  "with --name NAME."));
  }
  if (!stream && given->isSet("name")) {
    return usageError(command, words::text("--name is only for splitting standard input (-)."));
  }
  if (stream && given->isSet("number")) {
    return usageError(command,
                      words::text("--number cannot split standard input (-), whose whole size "
                                  "is not known beforehand. Use --size or --file-size."));
  }
  const cli::PathState info = stream ? cli::PathState{} : cli::pathState(file);
  SplitSettings settings;
  // The base name as the command works with it; settings.baseName the same for the split.
  std::string baseName;
  if (stream) {
    // The name goes into the end piece and names the rebuilt file: the join's own rule for
    // names decides, as for any base name.
    baseName = given->value("name");
    if (std::optional<std::string> why = chain::nameRefusal(baseName)) {
      return usageError(
          command,
          "--name: " +
              words::text("\"%1\" cannot be used. %2").arg(chain::shownName(baseName), *why).str());
    }
  } else {
    settings.source = file;
    baseName = paths::nameOf(file);
  }
  settings.baseName = baseName;
  const std::string subject = stream ? standardInputName() : file;
  const std::string outputLocation = given->isSet("out") ? cli::absolutePath(given->value("out"))
                                     : stream            ? cli::absolutePath(".")
                                                         : cli::parentFolder(file);
  settings.outputLocation = outputLocation;
  if (given->isSet("prefix")) settings.prefix = given->value("prefix");
  if (given->isSet("ext")) settings.extension = given->value("ext");
  const bool quiet = given->isSet("quiet");
  const bool verbose = given->isSet("verbose");
  SplitSwitches switches{!given->isSet("no-sync"), !given->isSet("no-checksum"), {}};
  if (given->isSet("recovery")) {
    try {
      // Asked for on the command line, an empty amount is a slip, not "none".
      const std::string& text = given->value("recovery");
      if (blank(text)) throw RuntimeFailure("split", {}, words::text("No amount given.").str());
      switches.recovery = recoveryAmountFromText(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, "--recovery: " + words::reasonOf(failure).str());
    }
  }

  // The piece size, in bytes, handed to the split as an exact kilobyte text.
  std::int64_t pieceBytes = 0;
  if (int(given->isSet("size")) + int(given->isSet("number")) + int(given->isSet("file-size")) >
      1) {
    return usageError(command,
                      words::text("--size, --number and --file-size cannot be used together."));
  }
  const ChainedForm chained;
  const SelfRestoringForm selfRestoring;
  const PieceForm& form =
      given->isSet("self-restoring") ? static_cast<const PieceForm&>(selfRestoring) : chained;
  // What is not an ordinary file is left to the split to refuse, with its own words.
  const std::int64_t length = info.isFile ? info.size : 0;
  if (given->isSet("number")) {
    const std::string& text = given->value("number");
    // Decimal digits alone, and few enough for the number to be read.
    std::int64_t count = 0;
    const bool digits = onlyOf(text, "0123456789");
    const auto read = std::from_chars(text.data(), text.data() + text.size(), count);
    if (!digits || read.ec != std::errc() || count < 1) {
      return usageError(command,
                        words::text("--number takes a whole number of 1 or more: %1").arg(text));
    }
    if (count > piecelimits::kMostPieceFiles) {
      return usageError(command,
                        "--number: " + words::text("%1 is too many. Ask for at most %2.")
                                           .arg(text, numberText(piecelimits::kMostPieceFiles))
                                           .str());
    }
    pieceBytes = sizeForCount(length, count);
  } else if (given->isSet("file-size")) {
    try {
      const std::int64_t limit = piecelimits::fileLimitBytes(given->value("file-size"));
      SplitPlan names;
      names.fileLength = length;
      names.baseName = settings.baseName;
      names.prefix = settings.prefix;
      names.extension = settings.extension;
      // A stream's pieces fit whatever its length turns out to be.
      pieceBytes = stream ? piecelimits::dataSizeForStreamLimit(form, names, limit)
                          : piecelimits::dataSizeForFileLimit(form, names, limit);
      // A recovery volume holds a slice of the largest piece file and the set's description:
      // the pieces give up what that takes, so that every file of the set keeps to the limit.
      // The description grows as the pieces shrink; a few rounds settle it.
      if (switches.recovery.any() && pieceBytes > 0) {
        std::int64_t room = limit;
        for (int round = 0; round < 16 && pieceBytes > 0; ++round) {
          SplitPlan plan = names;
          plan.pieceBytes = std::min<std::int64_t>(pieceBytes, std::max<std::int64_t>(length, 1));
          plan.pieces = length / plan.pieceBytes;
          const std::int64_t over = smallestVolumeBytes(form, plan, switches.checksum) - limit;
          if (over <= 0) break;
          room -= over;
          pieceBytes = piecelimits::dataSizeForFileLimit(form, names, room);
        }
        settings.mostFileBytes = limit;
      }
      if (pieceBytes == 0 && switches.recovery.any() &&
          piecelimits::dataSizeForFileLimit(form, names, limit) > 0) {
        return usageError(
            command, "--file-size: " + words::text("%1 bytes do not hold a recovery file (one "
                                                   "recovery slice and the set's description).")
                                           .arg(numberText(limit))
                                           .str());
      }
      if (pieceBytes == 0) {
        return usageError(
            command,
            "--file-size: " + words::text("%1 bytes do not hold a piece's header and data.")
                                  .arg(numberText(limit))
                                  .str());
      }
    } catch (const RuntimeFailure& failure) {
      return usageError(command, "--file-size: " + words::reasonOf(failure).str());
    }
  } else {
    const std::string text = given->isSet("size") ? given->value("size") : "200";
    try {
      pieceBytes = sizetext::commandLineBytes(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, "--size: " + words::reasonOf(failure).str());
    }
    if (const auto slip = piecelimits::sizeRefusal(pieceBytes, length)) {
      // Bytes typed without their unit are the likeliest slip: a plain number is kilobytes.
      const std::string hint =
          onlyOf(text, "0123456789.eE+-")
              ? " " + words::text("(a number without a unit is KB; for bytes, %1B)").arg(text).str()
              : std::string();
      return usageError(command, "--size " + text + ": " + *slip + hint);
    }
  }
  if (const auto slip = piecelimits::sizeRefusal(pieceBytes, length)) {
    return usageError(command, *slip);
  }
  // A file shorter than one piece still gives a set, of one piece holding all of it and the
  // empty end piece: the same shape whatever the file, for scripts to rely on.
  if (info.isFile && length > 0 && length < pieceBytes) pieceBytes = length;
  if (info.isFile && length == 0) {
    printError(file, words::text("The file is empty: there is no data to split."));
    return kFailure;
  }
  settings.sizeText = sizetext::kilobyteText(pieceBytes);
  std::unique_ptr<InputStream> input;
  if (stream) {
    try {
      input = standardInput();
    } catch (const RuntimeFailure& failure) {
      // A terminal: nothing has been read or written.
      return usageError(command, words::reasonOf(failure));
    }
  }

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  // The first SIGINT or SIGTERM only asks the split to stop, so that it can clean up.
  InterruptGuard interrupt;
  const std::string folder = paths::join(outputLocation, "tesselon");
  // What piece `n` is named, in the folder.
  auto pieceName = [&](std::int64_t n) {
    return naming::pieceFileName(settings.prefix, n, settings.extension);
  };
  // A source that cannot be split is told as such first (runSplit refuses it).
  if (!given->isSet("force") && (stream || info.isFile)) {
    if (std::optional<std::string> why = otherSetThere(*files, folder, settings)) {
      printError(paths::join(folder, pieceName(1)), *why);
      return kFailure;
    }
  }
  try {
    ProgressLine progress(words::text("Splitting"), !quiet);
    auto list = [&](const std::string& name, std::int64_t dataBytes) {
      progress.clear();
      printOut(dataBytes < 0 ? paths::join(folder, name)
                             : paths::join(folder, name) + '\t' + numberText(dataBytes));
    };
    auto stopIfAsked = [&] {
      // Stopped between pieces, the split puts the output folder back as it was.
      if (interrupt.requested()) {
        throw RuntimeFailure("split", {}, words::text("Stopped. Nothing was changed.").str());
      }
    };
    std::int64_t listed = 0;  // full pieces listed so far
    SplitResult result;
    if (stream) {
      settings.flush = switches.flush;
      settings.checksum = switches.checksum;
      settings.recovery = switches.recovery;
      result =
          runStreamSplit(*files, settings, form, *input, [&](std::int64_t read, std::int64_t full) {
            stopIfAsked();
            for (; verbose && listed < full; ++listed) {
              list(pieceName(listed + 1), pieceBytes);
            }
            progress.update(read, -1);
          });
    } else {
      result = runSplitWith(*files, settings, form, switches, [&](std::int64_t done, std::int64_t) {
        stopIfAsked();
        if (verbose) list(pieceName(done), pieceBytes);
        listed = done;
        progress.update(done * pieceBytes, length);
      });
    }
    progress.clear();
    if (!result.split) {
      // Only a file that shrank since it was measured gets here.
      printError(file, words::text(
                           "The file became shorter before the split began. Nothing was written."));
      return kFailure;
    }
    // The checksum file is said where it is whenever it could not be "FILENAME.sha256".
    const std::string checksumName = result.checksumName;
    const bool unusualSums =
        !checksumName.empty() && checksumName != integrity::checksumFileName(settings.baseName);
    if (unusualSums && !verbose && !quiet) {
      printOut(words::text("checksums").str() + '\t' + paths::join(folder, checksumName));
    }
    // Likewise the recovery files whenever they could not be "FILENAME.par2".
    const std::vector<std::string> recoveryNames = result.recoveryNames;
    if (!recoveryNames.empty() && !verbose && !quiet &&
        recoveryNames.front() != baseName + ".par2") {
      printOut(words::text("recovery data").str() + '\t' +
               paths::join(folder, recoveryNames.front()));
    }
    if (verbose) {
      // The last piece and the files beside the pieces, written once the full pieces were.
      const SplitPlan& plan = result.plan;
      // A stream's last full pieces are known as such only at its end.
      for (std::int64_t n = listed + 1; n <= plan.pieces; ++n) {
        list(plan.pieceName(n), plan.pieceBytes);
      }
      list(plan.pieceName(plan.pieces + 1), plan.remainderBytes());
      const std::vector<std::string> written = result.writtenFiles;
      for (auto i = static_cast<std::size_t>(plan.pieces + 1); i < written.size(); ++i) {
        list(written[i], -1);
      }
    }
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, subject);
    // A pipe or a device named as FILE is refused (it has no length to check the split
    // against): the way to split a stream is "-".
    if (!stream && info.exists && !info.isFile && !info.isFolder) {
      writeText(
          standardErrorHandle(),
          words::text("To split standard input (a pipe): tesselon-cli split --name NAME -").str() +
              "\n");
    }
    return interrupt.requested() ? kInterrupted : kFailure;
  } catch (const std::bad_alloc&) {
    printError(subject, words::outOfMemoryWords());
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
