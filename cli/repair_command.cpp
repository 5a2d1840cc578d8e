// tesselon-cli repair: rebuilds a chain's lost and damaged files from the PAR2 recovery files
// beside it.
#include <cstdio>

#include "cli/commands.h"
#include "join/chain_recovery.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/paths.h"
#include "platform/process_signals.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

const char kRepairUsage[] =
    "使い方: tesselon-cli repair [OPTIONS] [--] FIRST_PIECE\n"
    "\n"
    "FIRST_PIECE と同じフォルダーにある修復用のファイル (*.par2) のうち、FIRST_PIECE を含む\n"
    "ものを使い、なくなったファイルや壊れたファイル (分割ファイル、チェックサムファイル、\n"
    "復元スクリプト) を作り直してフォルダーに戻します。FIRST_PIECE 自体がなくてもかまいません。\n"
    "作り直したファイルは MD5 (とチェックサムファイルの SHA-256) を確かめてから名前を付けます。\n"
    "壊れていたファイルは消さず、NAME.1 (使われていれば次の番号) として残します。\n"
    "ほかのファイルの名前で見つかったファイル (入れ替わった分割ファイルなど) は、\n"
    "修復用のスライスを使わずに名前を戻します。\n"
    "\n"
    "  -q, --quiet    何も表示しません (結果は終了ステータスだけ)\n"
    "  -v, --verbose  (表示はいつも一つずつです)\n"
    "  -h, --help     この説明を表示します\n"
    "\n"
    "終了ステータス: 0 修復した、または修復の要るファイルがない、\n"
    "                1 失敗 (修復用のファイルがない、失われたものが多すぎる、など。\n"
    "                  このとき何も書いていません)、2 使い方の誤り、\n"
    "                130 中断 (SIGINT か SIGTERM。何も書き換えていません)\n";

}  // namespace

int repairCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  CommonOptions common;
  int status = kSuccess;
  std::optional<QString> first =
      parseCommand(parser, common, u"repair"_s, arguments, kRepairUsage, &status);
  if (!first) return status;
  const bool quiet = parser.isSet(common.quiet);
  auto say = [&](const QString& line) {
    if (!quiet) printOut(line);
  };
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const QString folder = paths::folderOf(*first);
  // The first SIGINT or SIGTERM only asks the repair to stop, so that it can put the folder back.
  InterruptGuard interrupt;
  try {
    std::optional<chain::ChainRecovery> recovery = chain::ChainRecovery::findBeside(*files, *first);
    if (!recovery) {
      printError(*first, u"この分割ファイルを含む修復用のファイル (*.par2) が見つかりません。"_s);
      return kFailure;
    }
    recovery->setStopCheck([&interrupt] { return interrupt.requested(); });
    // Another repair of the set moves files about while it names them: with the folder's naming
    // lock held from the check to the last name, two repairs come one after the other, and the
    // later one finds nothing left to do instead of a set caught halfway.
    const std::unique_ptr<FolderLock> naming = files->lockFolder(folder);
    chain::RecoveryCheck checked = recovery->check();
    if (checked.sound()) {
      say(u"修復の要るファイルはありません ("_s + QString::number(checked.files.size()) +
          u" 個とも無傷です)"_s);
      return kSuccess;
    }
    for (const chain::RecoveredFile& f : checked.files) {
      if (f.state != chain::RecoveredFileState::kSound) {
        printError(paths::join(folder, f.name), chain::stateWords(f));
      }
    }
    if (!checked.repairable()) {
      printError(*first, chain::beyondRecoveryWords(checked));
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
          printError(*first, chain::beyondRecoveryWords(checked));
          return kFailure;
        }
      }
    }
    for (const auto& [name, kept] : result.keptAside) {
      say(u"残しました\t"_s + paths::join(folder, kept) + u" (壊れていた "_s + name + u')');
    }
    for (const auto& [from, to] : result.renamed) {
      say(u"名前を戻しました\t"_s + paths::join(folder, to) + u" ("_s + from + u" にありました)"_s);
    }
    for (const QString& name : result.rebuilt) say(u"修復しました\t"_s + paths::join(folder, name));
    if (result.rebuilt.isEmpty() && result.renamed.empty()) {
      say(u"修復の要るファイルはありません (ほかの修復がすでに直しました)"_s);
    }
  } catch (const RuntimeFailure& failure) {
    printFailure(failure, *first);
    return interrupt.requested() ? kInterrupted : kFailure;
  }
  return kSuccess;
}

}  // namespace tesselon
