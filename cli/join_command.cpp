// tesselon-cli join: the window's joiner for the command line.
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/commands.h"
#include "join/chain_joiner.h"
#include "platform/failure.h"
#include "platform/file_services.h"

namespace {

const char kJoinUsage[] =
    "使い方: tesselon-cli join FIRST_PIECE\n"
    "\n"
    "  FIRST_PIECE から分割ファイルを順にたどって元のファイルを同じフォルダーに作り、\n"
    "  そのパスを表示します。同じ名前のファイルがあるときは名前の後に TSL.bak を付けます。\n";

}  // namespace

std::optional<QString> firstPieceArgument(const QStringList& arguments, const char* usage,
                                          int* status) {
  QString file;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == u"--help"_qs || a == u"-h"_qs) {
      std::fputs(usage, stdout);
      *status = 0;
      return std::nullopt;
    }
    if (a == u"--"_qs && i + 2 == arguments.size() && file.isEmpty()) {
      file = arguments[++i];
    } else if (a.startsWith(u'-') && a.size() > 1) {
      printError(u"tesselon-cli: 知らないオプションです: "_qs + a);
      std::fputs(usage, stderr);
      *status = 2;
      return std::nullopt;
    } else if (file.isEmpty()) {
      file = a;
    } else {
      printError(u"tesselon-cli: 分割ファイルは一つだけ指定してください。"_qs);
      *status = 2;
      return std::nullopt;
    }
  }
  if (file.isEmpty()) {
    std::fputs(usage, stderr);
    *status = 2;
    return std::nullopt;
  }
  return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

void printChainStop(chain::ChainEnd end, const QString& piecePath) {
  if (end == chain::ChainEnd::kMissing) printError(piecePath + u"が見つかりません。"_qs);
  if (end == chain::ChainEnd::kBroken) printError(piecePath + u"が不正です。処理を中止します。"_qs);
}

int joinCommand(const QStringList& arguments) {
  int status = 0;
  std::optional<QString> first = firstPieceArgument(arguments, kJoinUsage, &status);
  if (!first) return status;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainJoiner joiner(*files);
  try {
    chain::ChainEnd end = joiner.join(*first);
    if (end != chain::ChainEnd::kComplete) {
      printChainStop(end, joiner.state().piecePath);
      return 1;
    }
  } catch (const RuntimeFailure& failure) {
    printError(u"tesselon-cli join: "_qs + failure.message());
    return 1;
  }
  printOut(joiner.rebuiltPath());
  return 0;
}
