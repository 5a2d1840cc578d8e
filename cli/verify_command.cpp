// tesselon-cli verify: follows a chain the way the joiner does, without writing anything.
#include <cstdio>

#include "cli/commands.h"
#include "join/chain_joiner.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/paths.h"

namespace {

const char kVerifyUsage[] =
    "使い方: tesselon-cli verify FIRST_PIECE\n"
    "\n"
    "  何も書かずに FIRST_PIECE から分割ファイルをたどり、各分割ファイルとそのデータの\n"
    "  大きさ、合計、結合したときに付く名前を表示します。\n";

}  // namespace

int verifyCommand(const QStringList& arguments) {
  int status = 0;
  std::optional<QString> first = firstPieceArgument(arguments, kVerifyUsage, &status);
  if (!first) return status;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainReader reader(*files);
  const QStringList reserved{paths::folderOf(*first) + QString::fromUtf16(chain::kTempName)};
  try {
    chain::ChainEnd end = reader.follow(
        *first,
        [](const chain::ChainPiece& piece) {
          printOut(piece.path + u'\t' + QString::number(piece.dataBytes));
          return chain::ChainReader::AfterTake::kClose;
        },
        reserved);
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, reader.state().piecePath);
      return 1;
    }
    const chain::ChainState& s = reader.state();
    printOut(u"合計\t"_qs + QString::number(s.totalBytes) + u" バイト ("_qs +
             QString::number(s.pieces) + u" 個)"_qs);
    printOut(u"結合後\t"_qs + s.folder + chain::rebuiltName(*files, s.folder, s.baseName));
  } catch (const RuntimeFailure& failure) {
    printError(u"tesselon-cli verify: "_qs + failure.message());
    return 1;
  }
  return 0;
}
