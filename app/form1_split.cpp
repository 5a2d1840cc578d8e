// Form1's split run: "分割する", the two writers, the progress step and stopping a split.
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <climits>
#include <new>
#include <optional>

#include "app/form1.h"
#include "platform/failure.h"
#include "app/services/settings.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

SplitSettings settingsOf(const Form1& f) {
  SplitSettings s;
  s.source = f.state().srcfile.toStdString();
  s.baseName = f.state().srcbase.toStdString();
  s.sizeText = f.size->text().toStdString();
  s.outputLocation = f.area->text().toStdString();
  s.prefix = f.FN->text().toStdString();
  s.extension = f.FNC->text().toStdString();
  // The window has no control for the recovery data: it follows the settings file, and a value
  // there that cannot be read stops the split rather than being passed over.
  const QString recovery = settings::splitRecovery();
  try {
    s.recovery = recoveryAmountFromText(recovery.toStdString());
  } catch (const RuntimeFailure&) {
    throw RuntimeFailure(u"settings"_s, settings::fileName(),
                         Form1::tr("設定ファイルの [split] の recovery の値「%1」が読めません。"
                                   "1% から 100% までの割合 (例: 5%) か、失われても復元できる"
                                   "分割ファイルの数 (例: 3) にするか、空にしてください。")
                             .arg(recovery));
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

QString stopQuestion() {
  return Form1::tr("分割を中止しますか？\n中止すると、作成場所は分割する前のままになります。");
}
QString stopAndCloseQuestion() {
  return Form1::tr(
      "分割を中止して終了しますか？\n中止すると、作成場所は分割する前のままになります。");
}
QString stoppedWords() { return Form1::tr("分割を中止しました。作成場所は分割する前のままです。"); }

// Whether `type` is an event of the user's input: a click, a key, the wheel, a drop.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

}  // namespace

// While it lives (a split runs), the window's controls take no input: a click, a key or a drop
// would start a second split or change the selection under the running one, so they are
// dropped, not kept for later. Esc asks whether to stop the split; a request to close the window
// reaches closeEvent, which asks too. Other windows (the question box) take their input as ever.
class Form1::SplitInput final : public QObject {
 public:
  explicit SplitInput(Form1& form) : form_(form) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~SplitInput() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!isUserInput(event->type())) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != &form_) return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      form_.askToStop(false);
    }
    return true;
  }

 private:
  Form1& form_;
};

void Form1::Command1_Click() {
  // Every message comes after the run, with the default pointer again.
  std::optional<QString> failure;
  bool stopped = false;
  {
    BusyPointer hourglass(*window_);
    SplitInput onlyStopRequests(*this);
    state_.busy = true;
    stopAsked_ = closeWhenStopped_ = false;
    files_->closeAll();
    try {
      if (tanj->isChecked()) tanjun();
      if (tsl->isChecked()) tslbun();
    } catch (const RuntimeFailure& f) {
      // The stop comes as a failure out of the progress step, so that the split puts the folder
      // back as it was.
      if (stopAsked_) {
        stopped = true;
      } else {
        failure = words::messageOf(f);
      }
    } catch (const std::bad_alloc&) {
      // A split of very many pieces keeps a little bookkeeping for each of them.
      failure = tr("メモリが足りません。");
    }
    state_.busy = false;
  }
  if (stopped && closeWhenStopped_) {
    bar->setValue(0);
    close();
    return;
  }
  if (stopped) {
    window_->showMessage(stoppedWords(), tr("中止"));
  } else if (failure) {
    window_->showMessage(tr("分割できませんでした。\n%1").arg(*failure), tr("エラー"));
  } else {
    window_->showMessage(tr("完了しました。"), tr("完了"));
  }
  bar->setValue(0);
}

void Form1::closeEvent(QCloseEvent* event) {
  if (!state_.busy) {
    event->accept();
    return;
  }
  // The window stays until the split has stopped; Command1_Click closes it then.
  event->ignore();
  askToStop(true);
}

void Form1::askToStop(bool closing) {
  if (asking_ || stopAsked_) return;
  asking_ = true;
  // The question shows the default pointer; the split waits meanwhile.
  window_->setBusyPointer(false);
  const bool yes = window_->askYesNo(closing ? stopAndCloseQuestion() : stopQuestion(), tr("確認"));
  window_->setBusyPointer(true);
  asking_ = false;
  if (!yes) return;
  stopAsked_ = true;
  closeWhenStopped_ = closing;
}

void Form1::splitWith(const PieceForm& form) {
  SplitResult result = runSplit(*files_, settingsOf(*this), form,
                                [this](qint64 done, qint64 total) { progressStep(done, total); });
  if (!result.split) {
    window_->showMessage(tr("ファイルを分割する必要はありません。"), tr("警告"));
    return;
  }
  area->setText(QString::fromStdString(result.plan.outputLocation));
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
  // Stopped between pieces, the split puts the output folder back as it was. That can take a
  // while (what it wrote may be on its way to the disk): the window is drawn again without the
  // question first, with the hourglass over it.
  if (stopAsked_) {
    window_->repaintNow();
    throw RuntimeFailure(u"split"_s, {}, stoppedWords());
  }
}

}  // namespace tesselon
