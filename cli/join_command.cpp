// tesselon-cli join: the window's joiner for the command line, and the rebuilt bytes on
// standard output for a pipe.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "chain/chain_names.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "join/chain_checksums.h"
#include "join/chain_joiner.h"
#include "join/chain_rebuild.h"
#include "join/chain_recovery.h"
#include "join/located_files.h"
#include "join/piece_places.h"
#include "join/recovering_run.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

const char kJoinUsage[] =
    "使い方: tesselon-cli join [OPTIONS] [--] FIRST_PIECE [PLACE]...\n"
    "\n"
    "FIRST_PIECE から分割ファイルを順にたどって元のファイルを作り、そのパスを表示します。\n"
    "同じ名前のファイルがあるときは名前の後に TSL.bak を付けます (同じ内容のファイルなら何も\n"
    "作らず、そのファイルのパスを表示します)。分割ファイルは読むだけです。\n"
    "分割ファイルがなくなったり壊れたりしていても、同じフォルダーの修復用のファイル (*.par2) で\n"
    "直せるときは、作り直した分割ファイルから結合し、作り直したファイルを標準エラーに表示します\n"
    "(-q でも)。作り直したファイルは結合先のフォルダー (--out - のときは $TMPDIR) に一時的に\n"
    "置くだけで、分割ファイルのフォルダーには何も書きません。直せないときは、失われたファイルと\n"
    "修復用のスライスの数を表示します。チェックサムのファイル (*.sha256) がないときは、修復用の\n"
    "ファイルで分割ファイルを確かめてから結合します。どちらもないときは、データを確かめられ\n"
    "なかったことと、探したフォルダーを標準エラーに表示します (-q のときは表示しません)。\n"
    "自己復元形式の分割ファイルは、FIRST_PIECE にチェックサムのファイル、復元スクリプト\n"
    "(FILE名.sh、FILE名.bat) か最初の分割ファイルを指定すると、同じように結合して確かめます。\n"
    "PLACE (フォルダーかファイル、いくつでも) を続けると、FIRST_PIECE のフォルダーにない分割\n"
    "ファイル、チェックサムのファイルや修復用のファイルを、指定した順にそこから探します\n"
    "(分割ファイルを何本かの USB メモリーに分けて運んだときなど)。\n"
    "\n"
    "  -o, --out DIR  元のファイルを DIR に作ります (既定は分割ファイルのフォルダー)。\n"
    "  -o, --out FILE フォルダーでないパスなら、元のファイルをその名前で作ります (そのフォルダー\n"
    "                 はあること)。その名前のファイルがあるときは、元の名前のときと同じく\n"
    "                 TSL.bak を付けた名前で作り、置き換えはしません。\n"
    "                 - のときは元のファイルのデータを標準出力に書きます (tar や ssh へのパイプ\n"
    "                 向け)。つながりを確かめてから書き始めます。\n"
    "      --no-sync  書いたデータがディスクに届くのを待ちません (すぐ消す作業用のコピー向け)\n"
    "  -q, --quiet    進み具合も、作ったファイルのパスも表示しません (エラーだけ)\n"
    "  -v, --verbose  結合した分割ファイルを一つずつ、そのデータの大きさとともに表示します\n"
    "  -h, --help     この説明を表示します\n"
    "\n"
    "端末では進み具合を標準エラーの一行に表示します。\n"
    "終了ステータス: 0 成功、1 失敗 (分割ファイルが見つからない、不正など)、2 使い方の誤り\n";

// Writes all of `size` bytes to standard output.
void writeOut(const char* data, qint64 size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failureFromErrno(u"write"_s, u"-"_s, errno);
    data += n;
    size -= n;
  }
}

// The rebuild path's stream destination: the chain's data, piece by piece, on standard output.
// Every piece is proven before any byte goes out (what is written to a pipe cannot be taken
// back), from the files the walk kept open, so the bytes checked are the bytes streamed.
class StandardOutput final : public chain::RebuildDestination {
 public:
  StandardOutput(ProgressLine& progress,
                 const std::function<void(const chain::FollowedPiece&)>& listed)
      : progress_(progress), listed_(listed) {}

  void take(FileServices& files, chain::CheckedChain& layout, qint64 total) override {
    // The pieces as the walk found them; one that changed since is not streamed.
    qint64 done = 0;
    std::vector<char> buffer(1 << 20);
    try {
      for (chain::FollowedPiece& piece : layout.pieces) {
        OpenFile file = chain::takePieceFile(files, piece);
        for (qint64 at = 0; at < piece.dataBytes;) {
          const qint64 n = std::min<qint64>(piece.dataBytes - at, qint64(buffer.size()));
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
      throw RuntimeFailure(failure.operation(), failure.path(), words::reasonOf(failure),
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
chain::ChainEnd streamChain(FileServices& files, const QString& firstPiece, ProgressLine& progress,
                            const std::function<void(const chain::FollowedPiece&)>& listed,
                            QString& stop, const chain::WhenUnproven& unproven) {
  chain::ChainReader reader(files);
  chain::CheckedChain layout;
  StandardOutput out(progress, listed);
  const chain::ChainEnd end =
      chain::rebuildChain(files, reader, firstPiece, {}, out, layout, unproven);
  if (end != chain::ChainEnd::kComplete) stop = reader.state().piecePath;
  return end;
}

// Where the stream rebuilds lost pieces: the pieces' folder may be read only, and the data goes
// to a pipe, so the system's folder for temporary files ($TMPDIR).
QString streamScratchFolder() { return QDir::toNativeSeparators(QDir::tempPath()); }

// Tells, on standard error, which files of the set the recovery files rebuilt for this join,
// and that the pieces' folder still holds the loss.
void tellRepaired(const chain::RecoveryNote& note, const QString& firstPiece) {
  const QString folder = paths::folderOf(firstPiece);
  for (const chain::RecoveredFile& f : note.repaired) {
    // A file whose bytes stood under another name of the set was read from there.
    printError(
        paths::join(folder, f.name),
        f.foundUnder.isEmpty()
            ? chain::stateWords(f.state) + u"。修復用のファイルから作り直して結合しました。"_s
            : u"中身が "_s + f.foundUnder + u" にありました。そこから読んで結合しました。"_s);
  }
  printError(firstPiece,
             QString::number(note.repaired.size()) +
                 u" 個のファイルを修復用のファイルから作り直して結合しました。"
                 u"フォルダーのファイルはそのままです (直すには tesselon-cli repair '"_s +
                 firstPiece + u"')"_s);
}

// What the recovery files could not do for a join that failed.
void tellUnrepaired(const chain::RecoveryNote& note, const QString& firstPiece) {
  if (note.repairFailure) printFailure(*note.repairFailure, firstPiece);
  if (note.beyond) printError(firstPiece, *note.beyond);
}

// Why `--out` cannot take `value`: a folder that exists takes the rebuilt file under its own
// name; any other path names the rebuilt file, and must end in a name the join can give, in a
// folder that exists. Nothing when it can.
std::optional<QString> outputPathProblem(const QString& value) {
  const QFileInfo info(value);
  if (info.isDir()) return std::nullopt;
  if (value.endsWith(u'/') || value.endsWith(paths::kSeparator)) {
    return u"フォルダーがありません。"_s;
  }
  const QString name = info.fileName();
  if (std::optional<QString> why = chain::nameRefusal(name)) {
    return u"この名前では作れません。"_s + *why;
  }
  const QFileInfo parent(info.absolutePath());
  if (!parent.isDir()) {
    return u"作る場所のフォルダー "_s + QDir::toNativeSeparators(parent.filePath()) +
           u" がありません。"_s;
  }
  return std::nullopt;
}

}  // namespace

int joinCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  CommonOptions common;
  const QCommandLineOption out({u"o"_s, u"out"_s}, {}, u"DIR|FILE"_s);
  const QCommandLineOption noSync(u"no-sync"_s);
  parser.addOptions({out, noSync});
  int status = kSuccess;
  QStringList places;
  std::optional<QString> first =
      parseCommand(parser, common, u"join"_s, arguments, kJoinUsage, &status, &places);
  if (!first) return status;
  const bool quiet = parser.isSet(common.quiet);
  const bool verbose = parser.isSet(common.verbose);
  const bool toStandardOutput = parser.value(out) == u"-"_s;
  if (parser.isSet(out) && !toStandardOutput) {
    if (std::optional<QString> why = outputPathProblem(parser.value(out))) {
      return usageError(u"join"_s, u"--out "_s + parser.value(out) + u": "_s + *why);
    }
  }
  if (toStandardOutput && isatty(STDOUT_FILENO) == 1) {
    return usageError(u"join"_s,
                      u"--out - のデータを端末には書きません。パイプかファイルに"
                      u"つないでください。"_s);
  }

  std::unique_ptr<FileServices> system = makeSystemFileServices();
  // The files of the further places are read as if they stood beside the first piece.
  chain::LocatedFiles placed(*system);
  FileServices* const files = &placed;
  // Listed on standard error when the data takes standard output; a piece from another place
  // under the path it was read from.
  auto list = [&](const chain::FollowedPiece& piece) {
    if (!verbose) return;
    const QString line = placed.located(piece.path) + u'\t' + QString::number(piece.dataBytes);
    if (toStandardOutput) {
      std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    } else {
      printOut(line);
    }
  };
  // A join that meets lost pieces goes on from pieces rebuilt out of the recovery files beside
  // them (join/recovering_run.h); what they could not do is told with the failure.
  chain::RecoveryNote note;
  try {
    chain::addPlaces(*system, placed, paths::folderOf(*first), places);
    ProgressLine progress(u"結合中"_s, !quiet);
    if (toStandardOutput) {
      // Scratch files that a killed stream left in the temporary folder go at the next one.
      runfiles::removeLeftovers(*files, streamScratchFolder());
      QString stop;
      const chain::ChainEnd end = chain::runRecovering(
          *files, *first, streamScratchFolder(),
          [&](FileServices& through, const chain::WhenUnproven& unproven) {
            return streamChain(through, *first, progress, list, stop, unproven);
          },
          note);
      progress.clear();
      if (end != chain::ChainEnd::kComplete) {
        printChainStop(end, stop);
        tellUnrepaired(note, *first);
        return kFailure;
      }
      if (!note.repaired.empty()) tellRepaired(note, *first);
      if (note.unchecked && !quiet) {
        printError(*first, chain::uncheckedWords(paths::folderOf(*first)));
      }
      return kSuccess;
    }
    chain::JoinOptions request;
    if (parser.isSet(out)) {
      request.outputFolder =
          QDir::toNativeSeparators(QFileInfo(parser.value(out)).absoluteFilePath());
      // A path that is no folder names the rebuilt file itself, in a folder that exists.
      if (!QFileInfo(request.outputFolder).isDir()) {
        request.outputName = paths::nameOf(request.outputFolder);
        request.outputFolder = paths::folderOf(request.outputFolder);
      }
    }
    request.flush = !parser.isSet(noSync);
    request.progress = [&](qint64 done, qint64 total) { progress.update(done, total); };
    // Lost pieces are rebuilt beside the rebuilt file: the pieces' folder may be read only.
    const QString scratchFolder =
        request.outputFolder.isEmpty() ? paths::folderOf(*first) : request.outputFolder;
    std::optional<chain::ChainJoiner> joiner;
    chain::ChainEnd end = chain::runRecovering(
        *files, *first, scratchFolder,
        [&](FileServices& through, const chain::WhenUnproven& unproven) {
          chain::JoinOptions run = request;
          run.unproven = unproven;
          joiner.emplace(through);
          return joiner->join(*first, run);
        },
        note);
    progress.clear();
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, joiner->state().piecePath);
      tellUnrepaired(note, *first);
      return kFailure;
    }
    for (const chain::FollowedPiece& piece : joiner->pieces()) list(piece);  // in chain order
    if (!note.repaired.empty()) tellRepaired(note, *first);
    // Said where a user sees it, as a join of a damaged piece would otherwise pass unnoticed.
    if (note.unchecked && !quiet) {
      printError(*first, chain::uncheckedWords(paths::folderOf(*first)));
    }
    if (joiner->alreadyThere() && !quiet) {
      printError(joiner->rebuiltPath(),
                 u"同じ内容のファイルがすでにあるため、作りませんでした。"_s);
    }
    if (!quiet) printOut(joiner->rebuiltPath());
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, *first);
    tellUnrepaired(note, *first);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
