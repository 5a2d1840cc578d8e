// tesselon-cli verify: follows a chain the way the joiner does, without writing anything.
#include <cstdio>
#include <optional>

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

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

const char kVerifyUsage[] =
    "使い方: tesselon-cli verify [OPTIONS] [--] FIRST_PIECE [PLACE]...\n"
    "\n"
    "何も書かずに FIRST_PIECE から分割ファイルをたどり、各分割ファイルとそのデータの大きさ、\n"
    "合計、結合したときに付く名前を表示します。PLACE は join と同じく、FIRST_PIECE のフォルダーに\n"
    "ない分割ファイルなどを探すフォルダーかファイルです。\n"
    "\n"
    "  -q, --quiet    何も表示しません (結果は終了ステータスだけ)\n"
    "  -v, --verbose  (表示はいつも一つずつです)\n"
    "  -h, --help     この説明を表示します\n"
    "\n"
    "同じフォルダーに FIRST_PIECE を含む修復用のファイル (*.par2) があれば、先にそれで\n"
    "すべてのファイルを確かめます。\n"
    "\n"
    "終了ステータス: 0 つながりが完全、1 失敗 (分割ファイルが見つからない、不正、\n"
    "                修復用のファイルでも直せないなど)、2 使い方の誤り、\n"
    "                3 なくなったか壊れたファイルがあるが、修復用のファイルで直せる\n"
    "                  (tesselon-cli repair FIRST_PIECE)\n";

}  // namespace

int verifyCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  CommonOptions common;
  int status = kSuccess;
  QStringList places;
  std::optional<QString> first =
      parseCommand(parser, common, u"verify"_s, arguments, kVerifyUsage, &status, &places);
  if (!first) return status;
  const bool quiet = parser.isSet(common.quiet);
  auto say = [&](const QString& line) {
    if (!quiet) printOut(line);
  };
  std::unique_ptr<FileServices> system = makeSystemFileServices();
  // The files of the further places are read as if they stood beside the first piece, as the
  // join reads them.
  chain::LocatedFiles placed(*system);
  FileServices* const files = &placed;
  chain::ChainReader reader(*files);
  const QStringList reserved{paths::folderOf(*first) + QString::fromUtf16(chain::kTempName)};
  try {
    chain::addPlaces(*system, placed, paths::folderOf(*first), places);
    const std::vector<chain::StandInFile> standIns =
        chain::findRenamedPieces(*system, placed, *first, places);
    if (!quiet) tellStandIns(standIns);
    // Recovery files beside the chain tell first whether every file of it is whole, and what
    // can be rebuilt when one is not.
    if (std::optional<chain::ChainRecovery> recovery =
            chain::ChainRecovery::findBeside(*files, *first)) {
      const chain::RecoveryCheck checked = recovery->check();
      if (!checked.sound()) {
        for (const chain::RecoveredFile& f : checked.files) {
          if (f.state == chain::RecoveredFileState::kSound) continue;
          printError(paths::join(recovery->folder(), f.name), chain::stateWords(f.state));
        }
        printError(*first, chain::recoveryAdvice(checked, *first));
        if (!checked.repairable()) return kFailure;
        return kRepairable;
      }
    }
    // The rebuild path with nothing to write: with the split's checksum file, every piece is
    // read and checked against it.
    std::optional<ProgressLine> progress;
    chain::ProofOnly proof([&](qint64 done, qint64 total) {
      if (!progress) progress.emplace(u"検査中"_s, !quiet);
      progress->update(done, total);
    });
    chain::CheckedChain chain;
    const chain::ChainEnd end = chain::rebuildChain(*files, reader, *first, reserved, proof, chain);
    progress.reset();
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, reader.state().piecePath);
      return kFailure;
    }
    const chain::ChainState& s = reader.state();
    for (const chain::FollowedPiece& p : chain.pieces) {
      say(placed.located(p.path) + u'\t' + QString::number(p.dataBytes));
    }
    say(chain.digests ? u"チェックサム\t一致 ("_s + placed.located(chain.checksumPath) + u")"_s
                      : u"チェックサム\tなし (つながりと大きさだけを確かめました)"_s);
    say(u"合計\t"_s + QString::number(s.totalBytes) + u" バイト ("_s + QString::number(s.pieces) +
        u" 個)"_s);
    say(u"結合後\t"_s + s.folder + chain::rebuiltName(*files, s.folder, s.baseName));
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, *first);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
