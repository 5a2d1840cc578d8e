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
#include "platform/paths.h"
#include "platform/process_signals.h"
#include "split/chained_form.h"
#include "split/earlier_set.h"
#include "split/piece_limits.h"
#include "split/piece_naming.h"
#include "split/self_restoring_form.h"
#include "split/size_text.h"
#include "split/split_run.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

const char kSplitUsage[] =
    "使い方: tesselon-cli split [OPTIONS] [--] FILE\n"
    "\n"
    "FILE を分割し、OUT/tesselon/ に分割ファイルを書きます (OUT の既定は FILE のあるフォルダー)。\n"
    "\n"
    "  -s, --size SIZE    分割ファイル一つのデータの大きさ (既定 200)。単位のない数は KB\n"
    "                     (1000 バイト) で、1.44 や 1e3 も可。単位: B、K、M、G、T (1000 の累乗)、\n"
    "                     KiB、MiB、GiB、TiB (1024 の累乗)。文字は大文字でも小文字でも可。\n"
    "                     例: 1.44 (1440 バイト)、10M、700MiB。TSL形式の分割ファイルは、この\n"
    "                     データの前にヘッダー (次の分割ファイル名と 7 バイト) "
    "が付いた大きさです。\n"
    "  -f, --file-size SIZE\n"
    "                     分割ファイル一つの大きさ (TSL形式ではヘッダーも含めて) が SIZE 以下に\n"
    "                     なるように、データの大きさを選びます。SIZE は --size と同じ書き方か\n"
    "                     fat32 (4 GiB - 1 バイト、FAT32 に置ける最大のファイル)。\n"
    "                     --size、--number とは一緒に使えません。\n"
    "  -n, --number N     データの等しい分割ファイルを N 個作ります (最後の一つだけ短い)。最後の\n"
    "                     一つも数えて N 個になる大きさを選びます。ごく小さいファイルで\n"
    "                     それができないときは N 個より少なくなります。--size "
    "とは一緒に使えません。\n"
    "      --prefix TEXT  分割ファイル名の前に付ける文字 (既定 file_)\n"
    "      --ext TEXT     分割ファイル名の後に付ける文字 (既定 .tsl)\n"
    "  -o, --out DIR      作成場所 (既定は FILE のあるフォルダー)。分割ファイルは DIR/tesselon/ "
    "に\n"
    "                     作られます\n"
    "      --self-restoring\n"
    "                     自己復元形式 (既定は TSL形式): ヘッダーのない分割ファイルと、復元用の\n"
    "                     FILE名.bat (Windows の cmd 用) と FILE名.sh (sh FILE名.sh で復元) "
    "を作ります\n"
    "      --no-sync      書いたデータがディスクに届くのを待ちません "
    "(すぐ消す作業用のコピー向け。\n"
    "                     電源が落ちると分割ファイルが壊れていることがあります)\n"
    "      --no-checksum  分割ファイルのチェックサムのファイルを作りません (既定では\n"
    "                     FILE名.sha256 を作ります。その名前が別のファイルのもの\n"
    "                     であるなど使えないときは、別の名前で作って場所を表示します)\n"
    "      --recovery AMOUNT\n"
    "                     復元データ (PAR2 形式) の FILE名.par2 と FILE名.volXX+YY.par2 を\n"
    "                     分割ファイルの横に作ります。AMOUNT は分割ファイルの数に対する割合\n"
    "                     (1% から 100%、切り上げで 1 個以上、例: 5%) か、失われても復元できる\n"
    "                     分割ファイルの数 (例: 3)。par2 repair FILE名.par2 で、その数までの\n"
    "                     なくなった、または壊れた分割ファイルを作り直せます (その名前が別の\n"
    "                     ファイルのものであるときは、別の名前で作って場所を表示します)\n"
    "      --force        別のファイルの分割ファイルが同じ名前で作成場所にあっても、置き換え\n"
    "                     ます (既定では何もせずに失敗します)\n"
    "  -q, --quiet        進み具合も、エラー以外のメッセージも表示しません\n"
    "  -v, --verbose      分割ファイルを書くたびに、そのパスとデータの大きさを表示します\n"
    "  -h, --help         この説明を表示します\n"
    "\n"
    "\n"
    "分割ファイル一つのデータが 1 TB を超える大きさや、分割ファイルが 100 万個を超える大きさは\n"
    "使い方の誤りとして、読み取った大きさと数を表示します。FILE が分割ファイル一つより小さい\n"
    "ときも、データをすべて持つ分割ファイルと空の終わりの分割ファイルを作ります (どの FILE からも\n"
    "同じ形のものができるので、スクリプトでそのまま扱えます)。空の FILE は分割できません (失敗)。\n"
    "同じ FILE をもう一度分割すると、前の分割ファイルのうち新しい名前にないもの、前のチェック\n"
    "サムのファイル、復元データと復元スクリプトも、新しい分割ファイルと同時に消します (前の\n"
    "分割ファイルの一部だけが残ることはありません)。この仕組みが作ったと確かめられるファイル\n"
    "だけを消し、同じような名前の別のファイルはそのまま残します。\n"
    "端末では進み具合 (割合、済んだ量と全体、速さ、残り時間) を標準エラーの一行に表示します。\n"
    "終了ステータス: 0 成功、1 失敗、2 使い方の誤り、130 中断\n";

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

// Why the split must not go on without --force: the set of another file stands under the names
// it would write (its first piece's). Nothing when none does, or when the set there is one of
// the same file, which a re-split replaces whole.
std::optional<QString> otherSetThere(FileServices& files, const QString& folder,
                                     const SplitSettings& settings) {
  const QString first = naming::pieceFileName(settings.prefix, 1, settings.extension);
  const std::optional<EarlierSet> earlier =
      findEarlierSet(files, folder, first, {}, /*readPieces=*/false);
  if (!earlier || !earlier->proven || earlier->baseName == settings.baseName) return std::nullopt;
  const QString whose =
      earlier->baseName.isEmpty()
          ? u"元のファイル名の分からない分割ファイル"_s
          : u"別のファイル「"_s + chain::shownName(earlier->baseName) + u"」の分割ファイル"_s;
  return whose + u" ("_s + first + u" から "_s + QString::number(earlier->pieces) +
         u" 個) があります。何も書き換えていません。置き換えるときは --force を付けてください。"
         u"残すときは --out で別の作成場所を指定するか、--prefix か --ext で名前を変えてください。"_s;
}

}  // namespace

int splitCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  CommonOptions common;
  const QCommandLineOption size({u"s"_s, u"size"_s}, {}, u"SIZE"_s);
  const QCommandLineOption number({u"n"_s, u"number"_s}, {}, u"N"_s);
  const QCommandLineOption fileSize({u"f"_s, u"file-size"_s}, {}, u"SIZE"_s);
  const QCommandLineOption prefix(u"prefix"_s, {}, u"TEXT"_s);
  const QCommandLineOption ext(u"ext"_s, {}, u"TEXT"_s);
  const QCommandLineOption out({u"o"_s, u"out"_s}, {}, u"DIR"_s);
  const QCommandLineOption selfRestoringOption(u"self-restoring"_s);
  const QCommandLineOption noSync(u"no-sync"_s);
  const QCommandLineOption noChecksum(u"no-checksum"_s);
  const QCommandLineOption recoveryOption(u"recovery"_s, {}, u"AMOUNT"_s);
  const QCommandLineOption force(u"force"_s);
  parser.addOptions({size, number, fileSize, prefix, ext, out, selfRestoringOption, noSync,
                     noChecksum, recoveryOption, force});
  int status = kSuccess;
  const QString command = u"split"_s;
  std::optional<QString> file =
      parseCommand(parser, common, command, arguments, kSplitUsage, &status);
  if (!file) return status;

  const QFileInfo info(*file);
  SplitSettings settings;
  settings.source = *file;
  settings.baseName = info.fileName();
  settings.outputLocation = QDir::toNativeSeparators(
      parser.isSet(out) ? QFileInfo(parser.value(out)).absoluteFilePath() : info.absolutePath());
  if (parser.isSet(prefix)) settings.prefix = parser.value(prefix);
  if (parser.isSet(ext)) settings.extension = parser.value(ext);
  const bool quiet = parser.isSet(common.quiet);
  const bool verbose = parser.isSet(common.verbose);
  SplitSwitches switches{!parser.isSet(noSync), !parser.isSet(noChecksum), {}};
  if (parser.isSet(recoveryOption)) {
    try {
      // Asked for on the command line, an empty amount is a slip, not "none".
      const QString text = parser.value(recoveryOption);
      if (text.trimmed().isEmpty()) throw RuntimeFailure(u"split"_s, {}, u"量がありません。"_s);
      switches.recovery = recoveryAmountFromText(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--recovery: "_s + words::reasonOf(failure));
    }
  }

  // The piece size, in bytes, handed to the split as an exact kilobyte text.
  qint64 pieceBytes = 0;
  if (int(parser.isSet(size)) + int(parser.isSet(number)) + int(parser.isSet(fileSize)) > 1) {
    return usageError(command, u"--size、--number、--file-size は一緒に使えません。"_s);
  }
  const ChainedForm chained;
  const SelfRestoringForm selfRestoring;
  const PieceForm& form =
      parser.isSet(selfRestoringOption) ? static_cast<const PieceForm&>(selfRestoring) : chained;
  // What is not an ordinary file is left to the split to refuse, with its own words.
  const qint64 length = info.isFile() ? info.size() : 0;
  if (parser.isSet(number)) {
    bool ok = false;
    const QString text = parser.value(number);
    const qint64 count = text.toLongLong(&ok);
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    if (!ok || count < 1 || !digits.match(text).hasMatch()) {
      return usageError(command, u"--number には 1 以上の整数を指定してください: "_s + text);
    }
    if (count > piecelimits::kMostPieceFiles) {
      return usageError(command, u"--number: "_s + text + u" 個は多すぎます。"_s +
                                     QString::number(piecelimits::kMostPieceFiles) +
                                     u" 個までにしてください。"_s);
    }
    pieceBytes = sizeForCount(length, count);
  } else if (parser.isSet(fileSize)) {
    try {
      const qint64 limit = piecelimits::fileLimitBytes(parser.value(fileSize));
      SplitPlan names;
      names.fileLength = length;
      names.baseName = settings.baseName;
      names.prefix = settings.prefix;
      names.extension = settings.extension;
      pieceBytes = piecelimits::dataSizeForFileLimit(form, names, limit);
      if (pieceBytes == 0) {
        return usageError(command, u"--file-size: "_s + QString::number(limit) +
                                       u" バイトには分割ファイルのヘッダーとデータが入りません。"_s);
      }
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--file-size: "_s + words::reasonOf(failure));
    }
  } else {
    const QString text = parser.isSet(size) ? parser.value(size) : u"200"_s;
    try {
      pieceBytes = sizetext::commandLineBytes(text);
    } catch (const RuntimeFailure& failure) {
      return usageError(command, u"--size: "_s + words::reasonOf(failure));
    }
    if (std::optional<QString> slip = piecelimits::sizeRefusal(pieceBytes, length)) {
      // Bytes typed without their unit are the likeliest slip: a plain number is kilobytes.
      static const QRegularExpression plain(u"^[0-9.eE+-]+$"_s);
      const QString hint = plain.match(text).hasMatch()
                               ? u" (単位のない数は KB です。バイトなら "_s + text + u"B)"_s
                               : QString();
      return usageError(command, u"--size "_s + text + u": "_s + *slip + hint);
    }
  }
  if (std::optional<QString> slip = piecelimits::sizeRefusal(pieceBytes, length)) {
    return usageError(command, *slip);
  }
  // A file shorter than one piece still gives a set, of one piece holding all of it and the
  // empty end piece: the same shape whatever the file, for scripts to rely on.
  if (info.isFile() && length > 0 && length < pieceBytes) pieceBytes = length;
  if (info.isFile() && length == 0) {
    printError(*file, u"空のファイルです。分割するデータがありません。"_s);
    return kFailure;
  }
  settings.sizeText = sizetext::kilobyteText(pieceBytes);

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  // The first SIGINT or SIGTERM only asks the split to stop, so that it can clean up.
  InterruptGuard interrupt;
  const QString folder = paths::join(settings.outputLocation, u"tesselon"_s);
  if (!parser.isSet(force)) {
    if (std::optional<QString> why = otherSetThere(*files, folder, settings)) {
      printError(paths::join(folder, naming::pieceFileName(settings.prefix, 1, settings.extension)),
                 *why);
      return kFailure;
    }
  }
  try {
    ProgressLine progress(u"分割中"_s, !quiet);
    auto list = [&](const QString& name, qint64 dataBytes) {
      progress.clear();
      printOut(dataBytes < 0 ? paths::join(folder, name)
                             : paths::join(folder, name) + u'\t' + QString::number(dataBytes));
      std::fflush(stdout);
    };
    SplitResult result =
        runSplitWith(*files, settings, form, switches, [&](qint64 done, qint64 /*pieces*/) {
          // Stopped between pieces, the split puts the output folder back as it was.
          if (interrupt.requested()) {
            throw RuntimeFailure(u"split"_s, {}, u"中断しました。何も書き換えていません。"_s);
          }
          if (verbose)
            list(naming::pieceFileName(settings.prefix, done, settings.extension), pieceBytes);
          progress.update(done * pieceBytes, length);
        });
    progress.clear();
    if (!result.split) {
      // Only a file that shrank since it was measured gets here.
      printError(*file, u"分割を始める前にファイルが短くなりました。何も書いていません。"_s);
      return kFailure;
    }
    // The checksum file is said where it is whenever it could not be "FILE名.sha256".
    const bool unusualSums = !result.checksumName.isEmpty() &&
                             result.checksumName != integrity::checksumFileName(settings.baseName);
    if (unusualSums && !verbose && !quiet) {
      printOut(u"チェックサム\t"_s + paths::join(folder, result.checksumName));
    }
    // Likewise the recovery files whenever they could not be "FILE名.par2".
    if (!result.recoveryNames.isEmpty() && !verbose && !quiet &&
        result.recoveryNames.front() != settings.baseName + u".par2"_s) {
      printOut(u"復元データ\t"_s + paths::join(folder, result.recoveryNames.front()));
    }
    if (verbose) {
      // The last piece and the files beside the pieces, written once the full pieces were.
      const SplitPlan& plan = result.plan;
      list(plan.pieceName(plan.pieces + 1), plan.remainderBytes());
      for (qsizetype i = plan.pieces + 1; i < result.writtenFiles.size(); ++i) {
        list(result.writtenFiles[i], -1);
      }
    }
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, *file);
    return interrupt.requested() ? kInterrupted : kFailure;
  } catch (const std::bad_alloc&) {
    printError(*file, QString::fromUtf8(words::kOutOfMemory));
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
