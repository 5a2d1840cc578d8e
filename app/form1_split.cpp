// Form1's split run: "分割する", the two writers and the progress step.
#include <QElapsedTimer>
#include <climits>
#include <new>
#include <optional>

#include "app/form1.h"
#include "platform/failure.h"
#include "platform/settings.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

SplitSettings settingsOf(const Form1& f) {
  SplitSettings s;
  s.source = f.state().srcfile;
  s.baseName = f.state().srcbase;
  s.sizeText = f.size->text();
  s.outputLocation = f.area->text();
  s.prefix = f.FN->text();
  s.extension = f.FNC->text();
  // The window has no control for the recovery data: it follows the settings file, and a value
  // there that cannot be read stops the split rather than being passed over.
  const QString recovery = settings::splitRecovery();
  try {
    s.recovery = recoveryAmountFromText(recovery);
  } catch (const RuntimeFailure&) {
    throw RuntimeFailure(u"settings"_s, settings::fileName(),
                         u"設定ファイルの [split] の recovery の値「"_s + recovery +
                             u"」が読めません。1% から 100% までの割合 (例: 5%) か、失われても"
                             u"復元できる分割ファイルの数 (例: 3) にするか、空にしてください。"_s);
  }
  return s;
}

qint64 nowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

void Form1::Command1_Click() {
  // Every message comes after the run, with the default pointer again.
  std::optional<QString> failure;
  {
    BusyPointer hourglass(*window_);
    state_.busy = true;
    files_->closeAll();
    try {
      if (tanj->isChecked()) tanjun();
      if (tsl->isChecked()) tslbun();
    } catch (const RuntimeFailure& f) {
      failure = words::messageOf(f);
    } catch (const std::bad_alloc&) {
      // A split of very many pieces keeps a little bookkeeping for each of them.
      failure = u"メモリが足りません。"_s;
    }
    state_.busy = false;
  }
  if (failure) {
    window_->showMessage(u"分割できませんでした。\n"_s + *failure, u"エラー"_s);
  } else {
    window_->showMessage(u"完了しました。"_s, u"完了"_s);
  }
  bar->setValue(0);
}

void Form1::splitWith(const PieceForm& form) {
  SplitResult result = runSplit(*files_, settingsOf(*this), form,
                                [this](qint64 done, qint64 total) { progressStep(done, total); });
  if (!result.split) {
    window_->showMessage(u"ファイルを分割する必要はありません。"_s, u"警告"_s);
    return;
  }
  area->setText(result.plan.outputLocation);
  state_.filelen = result.plan.fileLength;
  state_.pieces = result.plan.pieces;
}

void Form1::tslbun() { splitWith(ChainedForm()); }

void Form1::tanjun() { splitWith(SelfRestoringForm()); }

void Form1::progressStep(qint64 done, qint64 total) {
  if (!state_.busy) return;
  // The bar counts in int; a split of more pieces than that is shown to scale.
  constexpr qint64 kMaxSteps = INT_MAX / 2;
  int max = static_cast<int>(std::min(total, kMaxSteps));
  int value = total <= kMaxSteps
                  ? static_cast<int>(done)
                  : static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * max);
  if (bar->maximum() != max) bar->setRange(0, max);
  bar->setValue(value);
  // Painting after every one of thousands of small pieces would cost more than the copying.
  qint64 now = nowMs();
  if (done == total || now - lastRepaintMs_ >= 30) {
    lastRepaintMs_ = now;
    window_->repaintNow();
  }
}

}  // namespace tesselon
