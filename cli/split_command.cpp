// tesselon-cli split: the window's split, with the window's defaults.
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <new>

#include "cli/commands.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"

namespace {

const char kSplitUsage[] =
    "使い方: tesselon-cli split [--size KB] [--prefix TEXT] [--ext TEXT] [--out DIR]\n"
    "                          [--self-restoring] FILE\n"
    "\n"
    "  --size KB         分割ファイルサイズ (KB = 1000 バイト、既定 200、1.44 や 1e3 も可)\n"
    "  --prefix TEXT     分割ファイル名の前に付ける文字 (既定 file_)\n"
    "  --ext TEXT        分割ファイル名の後に付ける文字 (既定 .tsl)\n"
    "  --out DIR         作成場所 (既定は FILE のあるフォルダー); 分割ファイルは DIR/tesselon/ に作られます\n"
    "  --self-restoring  自己復元形式 (既定は TSL形式): ヘッダーのない分割ファイルと、復元用の\n"
    "                    FILE名.bat (Windows の cmd 用) と FILE名.sh (sh FILE名.sh で復元) を作ります\n";

// While alive, the first SIGINT or SIGTERM only asks the split to stop, so that it can clean up;
// a second one ends the program at once.
class InterruptGuard {
 public:
  InterruptGuard() {
    requested_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { requested_ = 1; };
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, &previous_[signal == SIGINT]);
  }
  ~InterruptGuard() {
    ::sigaction(SIGINT, &previous_[1], nullptr);
    ::sigaction(SIGTERM, &previous_[0], nullptr);
  }
  bool requested() const { return requested_ != 0; }

 private:
  static inline volatile sig_atomic_t requested_ = 0;
  struct sigaction previous_[2]{};
};

}  // namespace

int splitCommand(const QStringList& arguments) {
  SplitSettings settings;
  settings.sizeText = u"200"_qs;
  QString out;
  QString file;
  bool selfRestoringForm = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    auto value = [&](QString& target) {
      if (i + 1 >= arguments.size()) return false;
      target = arguments[++i];
      return true;
    };
    bool ok = true;
    if (a == u"--help"_qs || a == u"-h"_qs) {
      std::fputs(kSplitUsage, stdout);
      return 0;
    } else if (a == u"--size"_qs) {
      ok = value(settings.sizeText);
    } else if (a == u"--prefix"_qs) {
      ok = value(settings.prefix);
    } else if (a == u"--ext"_qs) {
      ok = value(settings.extension);
    } else if (a == u"--out"_qs) {
      ok = value(out);
    } else if (a == u"--self-restoring"_qs) {
      selfRestoringForm = true;
    } else if (a == u"--"_qs && i + 2 == arguments.size()) {
      file = arguments[++i];
    } else if (a.startsWith(u'-') && a.size() > 1) {
      printError(u"tesselon-cli split: 知らないオプションです: "_qs + a);
      std::fputs(kSplitUsage, stderr);
      return 2;
    } else if (file.isEmpty()) {
      file = a;
    } else {
      printError(u"tesselon-cli split: ファイルは一つだけ指定してください。"_qs);
      return 2;
    }
    if (!ok) {
      printError(u"tesselon-cli split: "_qs + a + u" には値が要ります。"_qs);
      return 2;
    }
  }
  if (file.isEmpty()) {
    std::fputs(kSplitUsage, stderr);
    return 2;
  }
  QFileInfo info(file);
  settings.source = QDir::toNativeSeparators(info.absoluteFilePath());
  settings.baseName = info.fileName();
  settings.outputLocation = QDir::toNativeSeparators(out.isEmpty() ? info.absolutePath() : QFileInfo(out).absoluteFilePath());

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  InterruptGuard interrupt;
  try {
    ProgressLine progress(u"分割中"_qs);
    const ChainedForm chained;
    const SelfRestoringForm selfRestoring;
    const PieceForm& form =
        selfRestoringForm ? static_cast<const PieceForm&>(selfRestoring) : chained;
    SplitResult result = runSplit(*files, settings, form, [&](qint64 done, qint64 total) {
      // Stopped between pieces, the split puts the output folder back as it was.
      if (interrupt.requested()) {
        throw RuntimeFailure(u"split"_qs, {}, u"中断しました。何も書き換えていません。"_qs);
      }
      progress.update(done, total);
    });
    if (!result.split) {
      printError(u"ファイルを分割する必要はありません。"_qs);
      return 0;
    }
  } catch (const RuntimeFailure& failure) {
    printError(u"tesselon-cli split: "_qs + failure.message());
    return interrupt.requested() ? 130 : 1;
  } catch (const std::bad_alloc&) {
    printError(u"tesselon-cli split: メモリが足りません。"_qs);
    return 1;
  }
  return 0;
}
