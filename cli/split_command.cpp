// tesselon-cli split: the window's split, with the window's defaults and sizes with units.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <new>

#include "chain/chain_names.h"
#include "cli/commands.h"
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

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The command's help (--help).
QString splitUsage() {
  return words::text(
      "Usage: tesselon-cli split [OPTIONS] [--] FILE\n"
      "       tesselon-cli split --name NAME [OPTIONS] -\n"
      "\n"
      "Splits FILE and writes the pieces to OUT/tesselon/ (OUT is FILE's folder unless given).\n"
      "A - in place of FILE reads standard input (a pipe, a redirection) to its end and splits it\n"
      "(e.g. tar c DIR | tesselon-cli split --name DIR.tar -). The original's name is given with\n"
      "--name, and OUT is the current folder unless given. The pieces get their names once all is read.\n"
      "\n"
      "  -s, --size SIZE    The data size of one piece (200 unless given). A number without a\n"
      "                     unit is kilobytes (1000 bytes); 1.44 and 1e3 are fine. Units: B, K, M,\n"
      "                     G, T (powers of 1000), KiB, MiB, GiB, TiB (powers of 1024), in upper or\n"
      "                     lower case. Examples: 1.44 (1440 bytes), 10M, 700MiB. A piece of the\n"
      "                     TSL form is this data with a header before it (the next piece's name\n"
      "                     and 7 bytes).\n"
      "  -f, --file-size SIZE\n"
      "                     Chooses the data size so that one piece (with its header in the TSL\n"
      "                     form) is at most SIZE. SIZE is written as for --size, or fat32 (4 GiB\n"
      "                     less 1 byte, the largest file FAT32 holds). With --recovery, the data\n"
      "                     is made smaller so that each recovery file too is at most SIZE (one\n"
      "                     recovery slice and the set's description), one slice a file.\n"
      "                     Not with --size or --number. With -, it is chosen so that input of any\n"
      "                     length fits (by the longest names of up to a million pieces).\n"
      "  -n, --number N     Makes N pieces of equal data (only the last is shorter), choosing the\n"
      "                     size that gives N pieces, the last one counted. A very small file may\n"
      "                     give fewer than N. Not with --size.\n"
      "                     Not for standard input (-), whose whole size is not known.\n"
      "      --name NAME    The original file's name when splitting standard input (-) (required).\n"
      "                     It is written in the end piece, and the join restores the file under it.\n"
      "      --prefix TEXT  What piece names begin with (file_ unless given)\n"
      "      --ext TEXT     What piece names end with (.tsl unless given)\n"
      "  -o, --out DIR      Where to make them (FILE's folder unless given, the current folder for\n"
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
      "                     (1% to 100%, rounded up to 1 or more, e.g. 5%) or the number of pieces\n"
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
      "gives a piece holding all the data and an empty end piece (every FILE gives the same shape,\n"
      "so scripts can handle it as it is). An empty FILE cannot be split (failure).\n"
      "The same holds for input from -. Input from - that would make more than a million pieces\n"
      "(32752 with --recovery) stops the split there (failure). A terminal is not read (usage error).\n"
      "Splitting the same FILE again removes, together with the new pieces' naming, the earlier\n"
      "pieces that the new names do not take, the earlier checksum file, recovery data and restore\n"
      "scripts (no part of the earlier set is left). Only files proven to be the program's own go;\n"
      "other files of like names stay.\n"
      "On a terminal, the progress (share, amount done and total, rate, time left) is shown on one\n"
      "line of standard error.\n"
      "Exit status: 0 success, 1 failure, 2 usage error, 130 stopped\n");
}

// The piece data size that cuts `length` bytes into `count` pieces of equal data size and a
// shorter last one. Every split writes the full pieces and then one more piece for the rest,
// which may hold nothing; so `count` files come out when count - 1 pieces are full and the rest
// is shorter than one, and for a file too small for that the size that comes closest.
qint64 sizeForCount(qint64 length, qint64 count) {
  qint64 size = length / count + 1;  // the smallest size for which count pieces hold more
  // count - 1 full pieces must fit: (count - 1) * size <= length.
  if (count > 1 && size > length / (count - 1)) size = length / count + (length % count != 0);
  return std::clamp<qint64>(size, 1, sizetext::kLargestCommandLinePiece);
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
QString standardInputName() { return words::text("standard input"); }

// Why the split must not go on without --force: the set of another file stands under the names
// it would write (its first piece's). Nothing when none does, or when the set there is one of
// the same file, which a re-split replaces whole.
std::optional<QString> otherSetThere(FileServices& files, const QString& folder,
                                     const SplitSettings& settings) {
  const QString first = naming::pieceFileName(settings.prefix, 1, settings.extension);
  const std::optional<EarlierSet> earlier =  // merge: the earlier set is on std types
      findEarlierSet(files, folder.toStdString(), first.toStdString(), {}, /*readPieces=*/false);
  const QString baseName = earlier ? QString::fromStdString(earlier->baseName) : QString();
  if (!earlier || !earlier->proven || baseName == settings.baseName) return std::nullopt;
  const QString whose =
      baseName.isEmpty()
          ? words::text("The pieces of a file whose name is not known")
          : words::text("The pieces of another file, \"%1\",").arg(chain::shownName(baseName));
  return words::text("%1 stand here (%2 piece from %3). Nothing was changed. To replace them, "
                     "add --force. To keep them, give another place with --out, or other names "
                     "with --prefix or --ext.",
                     "%1 stand here (%2 pieces from %3). Nothing was changed. To replace them, "
                     "add --force. To keep them, give another place with --out, or other names "
                     "with --prefix or --ext.",
                     earlier->pieces)
      .arg(whose, QString::number(earlier->pieces), first);
}

}  // namespace

int splitCommand(const std::vector<std::string>& arguments) {
  static constexpr cli::DeclaredOption kOptions[] = {
      {'s', "size", true}, {'n', "number", true}, {'f', "file-size", true}, {0, "prefix", true},
      {0, "ext", true},    {'o', "out", true},    {0, "self-restoring"},    {0, "no-sync"},
      {0, "no-checksum"},  {0, "recovery", true}, {0, "name", true},        {0, "force"},
  };
  int status = kSuccess;
  const QString command = u"split"_s;
  const std::optional<CommandArguments> given =
      parseCommand(kOptions, command, arguments, splitUsage(), &status);
  if (!given) return status;
  const QString& file = given->file;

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
  const QFileInfo info(stream ? QString() : file);
  SplitSettings settings;
  if (stream) {
    // The name goes into the end piece and names the rebuilt file: the join's own rule for
    // names decides, as for any base name.
    settings.baseName = given->value("name");
    if (std::optional<QString> why = chain::nameRefusal(settings.baseName)) {
      return usageError(command, u"--name: "_s + words::text("\"%1\" cannot be used. %2")
                                                     .arg(chain::shownName(settings.baseName), *why));
    }
  } else {
    settings.source = file;
    settings.baseName = info.fileName();
  }
  const QString subject = stream ? standardInputName() : file;
  settings.outputLocation = QDir::toNativeSeparators(
      given->isSet("out") ? QFileInfo(given->value("out")).absoluteFilePath()
      : stream            ? QDir::currentPath()
                          : info.absolutePath());
  if (given->isSet("prefix")) settings.prefix = given->value("prefix");
  if (given->isSet("ext")) settings.extension = given->value("ext");
  const bool quiet = given->isSet("quiet");
  const bool verbose = given->isSet("verbose");
  SplitSwitches switches{!given->isSet("no-sync"), !given->isSet("no-checksum"), {}};
  if (given->isSet("recovery")) {
    try {
      // Asked for on the command line, an empty amount is a slip, not "none".
      const QString text = given->value("recovery");
      if (text.trimmed().isEmpty())
        throw RuntimeFailure(u"split"_s, {}, words::text("No amount given."));
      switches.recovery = recoveryAmountFromText(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--recovery: "_s + words::reasonOf(failure));
    }
  }

  // The piece size, in bytes, handed to the split as an exact kilobyte text.
  qint64 pieceBytes = 0;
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
  const qint64 length = info.isFile() ? info.size() : 0;
  if (given->isSet("number")) {
    bool ok = false;
    const QString text = given->value("number");
    const qint64 count = text.toLongLong(&ok);
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    if (!ok || count < 1 || !digits.match(text).hasMatch()) {
      return usageError(command,
                        words::text("--number takes a whole number of 1 or more: %1").arg(text));
    }
    if (count > piecelimits::kMostPieceFiles) {
      return usageError(
          command, u"--number: "_s + words::text("%1 is too many. Ask for at most %2.")
                                         .arg(text, QString::number(piecelimits::kMostPieceFiles)));
    }
    pieceBytes = sizeForCount(length, count);
  } else if (given->isSet("file-size")) {
    try {
      const qint64 limit = piecelimits::fileLimitBytes(given->value("file-size"));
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
        qint64 room = limit;
        for (int round = 0; round < 16 && pieceBytes > 0; ++round) {
          SplitPlan plan = names;
          plan.pieceBytes = std::min(pieceBytes, std::max<qint64>(length, 1));
          plan.pieces = length / plan.pieceBytes;
          const qint64 over = smallestVolumeBytes(form, plan, switches.checksum) - limit;
          if (over <= 0) break;
          room -= over;
          pieceBytes = piecelimits::dataSizeForFileLimit(form, names, room);
        }
        settings.mostFileBytes = limit;
      }
      if (pieceBytes == 0 && switches.recovery.any() &&
          piecelimits::dataSizeForFileLimit(form, names, limit) > 0) {
        return usageError(
            command, u"--file-size: "_s +
                         words::text("%1 bytes do not hold a recovery file (one recovery slice "
                                     "and the set's description).")
                             .arg(QString::number(limit)));
      }
      if (pieceBytes == 0) {
        return usageError(
            command,
            u"--file-size: "_s + words::text("%1 bytes do not hold a piece's header and data.")
                                     .arg(QString::number(limit)));
      }
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--file-size: "_s + words::reasonOf(failure));
    }
  } else {
    const QString text = given->isSet("size") ? given->value("size") : u"200"_s;
    try {
      pieceBytes = sizetext::commandLineBytes(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--size: "_s + words::reasonOf(failure));
    }
    if (std::optional<std::string> slip = piecelimits::sizeRefusal(pieceBytes, length)) {  // merge:
      // Bytes typed without their unit are the likeliest slip: a plain number is kilobytes.
      static const QRegularExpression plain(u"^[0-9.eE+-]+$"_s);
      const QString hint = plain.match(text).hasMatch()
                               ? u" "_s + words::text(
                                              "(a number without a unit is KB; for "
                                              "bytes, %1B)")
                                              .arg(text)
                               : QString();
      return usageError(command,
                        u"--size "_s + text + u": "_s + QString::fromStdString(*slip) + hint);
    }
  }
  if (std::optional<std::string> slip = piecelimits::sizeRefusal(pieceBytes, length)) {  // merge:
    return usageError(command, QString::fromStdString(*slip));
  }
  // A file shorter than one piece still gives a set, of one piece holding all of it and the
  // empty end piece: the same shape whatever the file, for scripts to rely on.
  if (info.isFile() && length > 0 && length < pieceBytes) pieceBytes = length;
  if (info.isFile() && length == 0) {
    printError(file, words::text("The file is empty: there is no data to split."));
    return kFailure;
  }
  settings.sizeText = QString::fromStdString(sizetext::kilobyteText(pieceBytes));  // merge:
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
  const QString folder = paths::join(settings.outputLocation, u"tesselon"_s);
  // A source that cannot be split is told as such first (runSplit refuses it).
  if (!given->isSet("force") && (stream || info.isFile())) {
    if (std::optional<QString> why = otherSetThere(*files, folder, settings)) {
      printError(paths::join(folder, naming::pieceFileName(settings.prefix, 1, settings.extension)),
                 *why);
      return kFailure;
    }
  }
  try {
    ProgressLine progress(words::text("Splitting"), !quiet);
    auto list = [&](const QString& name, qint64 dataBytes) {
      progress.clear();
      printOut(dataBytes < 0 ? paths::join(folder, name)
                             : paths::join(folder, name) + u'\t' + QString::number(dataBytes));
      std::fflush(stdout);
    };
    auto stopIfAsked = [&] {
      // Stopped between pieces, the split puts the output folder back as it was.
      if (interrupt.requested()) {
        throw RuntimeFailure(u"split"_s, {}, words::text("Stopped. Nothing was changed."));
      }
    };
    qint64 listed = 0;  // full pieces listed so far
    SplitResult result;
    if (stream) {
      settings.flush = switches.flush;
      settings.checksum = switches.checksum;
      settings.recovery = switches.recovery;
      result = runStreamSplit(*files, settings, form, *input, [&](qint64 read, qint64 full) {
        stopIfAsked();
        for (; verbose && listed < full; ++listed) {
          list(naming::pieceFileName(settings.prefix, listed + 1, settings.extension), pieceBytes);
        }
        progress.update(read, -1);
      });
    } else {
      result = runSplitWith(*files, settings, form, switches, [&](qint64 done, qint64 /*pieces*/) {
        stopIfAsked();
        if (verbose) {
          list(naming::pieceFileName(settings.prefix, done, settings.extension), pieceBytes);
        }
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
    const bool unusualSums =  // merge: checksumFileName is on std types
        !result.checksumName.isEmpty() &&
        result.checksumName.toStdString() !=
            integrity::checksumFileName(settings.baseName.toStdString());
    if (unusualSums && !verbose && !quiet) {
      printOut(words::text("checksums") + u'\t' + paths::join(folder, result.checksumName));
    }
    // Likewise the recovery files whenever they could not be "FILENAME.par2".
    if (!result.recoveryNames.isEmpty() && !verbose && !quiet &&
        result.recoveryNames.front() != settings.baseName + u".par2"_s) {
      printOut(words::text("recovery data") + u'\t' +
               paths::join(folder, result.recoveryNames.front()));
    }
    if (verbose) {
      // The last piece and the files beside the pieces, written once the full pieces were.
      const SplitPlan& plan = result.plan;
      // A stream's last full pieces are known as such only at its end.
      for (qint64 n = listed + 1; n <= plan.pieces; ++n) list(plan.pieceName(n), plan.pieceBytes);
      list(plan.pieceName(plan.pieces + 1), plan.remainderBytes());
      for (qsizetype i = plan.pieces + 1; i < result.writtenFiles.size(); ++i) {
        list(result.writtenFiles[i], -1);
      }
    }
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, subject);
    // A pipe or a device named as FILE is refused (it has no length to check the split
    // against): the way to split a stream is "-".
    if (!stream && info.exists() && !info.isFile() && !info.isDir()) {
      std::fprintf(stderr, "%s\n",
                   words::text("To split standard input (a pipe): tesselon-cli split --name NAME -")
                       .toLocal8Bit()
                       .constData());
    }
    return interrupt.requested() ? kInterrupted : kFailure;
  } catch (const std::bad_alloc&) {
    printError(subject, QString::fromUtf8(words::outOfMemoryWords()));
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
