// Whole runs for the fault tests.
#include "tests/fault_runs.h"

#include <gtest/gtest.h>

#include "app/form1.h"
#include "platform/failure.h"
#include "tests/support/recording_window_services.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

// Runs one split either directly through runSplit or through a Form1 driven like a user would, and
// reduces both to a RunOutcome so that callers can check them alike. On the direct path a caught
// RuntimeFailure supplies the text. On the window path the text comes from the recorded message
// boxes, and the busy flags from the recorder and the form.
RunOutcome windowOutcome(const RecordingWindowServices& shown, const Form1& form) {
  RunOutcome o;
  for (const auto& m : shown.messages) {
    // The completion, alone or followed by the pieces a join repaired on the way.
    if (m.text == u"完了しました。"_s || m.text.startsWith(u"完了しました。\n"_s)) {
      o.completionShown = true;
    } else {
      // Any other box counts as a failure; two boxes "A" and "B" give told = "A\nB\n".
      o.failed = true;
      o.told += m.text + u"\n"_s;
    }
  }
  o.pointerLeftBusy = shown.busy;
  o.busyLeftSet = form.state().busy;
  return o;
}

RunOutcome splitThroughUnits(FileServices& files, const SplitSettings& settings,
                             const PieceForm& form) {
  // Without a window, the completion and busy fields keep their false defaults. Exceptions other
  // than RuntimeFailure pass through to the caller.
  RunOutcome o;
  try {
    runSplit(files, settings, form);
  } catch (const RuntimeFailure& failure) {
    o.failed = true;
    o.told = words::messageOf(failure);
  }
  return o;
}

RunOutcome splitThroughWindow(std::unique_ptr<FileServices> files, const SplitSettings& settings,
                              bool selfRestoring,
                              const std::function<void(FileServices&)>& inspect) {
  auto window = std::make_unique<RecordingWindowServices>();
  // Taken before the move, because the form then owns the recorder; the reference must not be used
  // once the form is gone.
  RecordingWindowServices& shown = *window;
  Form1 form(std::move(window), std::move(files));
  // The source is selected as a drop selects it, which takes its name for the base name.
  form.File1_OLEDragDrop({QString::fromStdString(settings.source)});
  EXPECT_EQ(form.state().srcbase.toStdString(), settings.baseName) << "the base name is the source's name";
  form.area->setText(QString::fromStdString(settings.outputLocation));
  form.size->setText(QString::fromStdString(settings.sizeText));
  form.FN->setText(QString::fromStdString(settings.prefix));
  form.FNC->setText(QString::fromStdString(settings.extension));
  (selfRestoring ? form.tanj : form.tsl)->setChecked(true);
  form.Command1_Click();
  RunOutcome o = windowOutcome(shown, form);
  // Runs after the outcome is captured, so nothing done here alters it, and while the form still
  // keeps its file services alive.
  if (inspect) inspect(form.fileServices());
  return o;
}

}  // namespace tesselon
