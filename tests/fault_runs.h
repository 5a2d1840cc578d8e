// Whole runs for the fault tests (forced faults, a full disk): a split through the units or
// through the window's handler, and what the user was told, in one shape.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/file_services.h"
#include "split/split_run.h"

namespace tesselon {

struct RunOutcome {
  bool failed = false;           // a failure was raised (units) or an error box shown (window)
  QString told;  // its text: the failure as the user is told it, or the boxes' texts
  bool completionShown = false;  // "完了しました。" was shown
  bool pointerLeftBusy = false;  // the hourglass stayed after the run
  bool busyLeftSet = false;      // the busy flag stayed set after the run
};

class Form1;
class RecordingWindowServices;

// What a window run told the user through `shown`, and the state `form` was left in.
RunOutcome windowOutcome(const RecordingWindowServices& shown, const Form1& form);

// Runs runSplit and catches the failure it raises.
RunOutcome splitThroughUnits(FileServices& files, const SplitSettings& settings,
                             const PieceForm& form);

// Presses "分割する" on a window built over `files` with the recording window services, for
// `settings` in the chained form or, with `selfRestoring`, the self-restoring form; the source is
// selected by a drop, so `settings.baseName` must be its name. `inspect`
// sees the window's file services before the window goes.
RunOutcome splitThroughWindow(std::unique_ptr<FileServices> files, const SplitSettings& settings,
                              bool selfRestoring,
                              const std::function<void(FileServices&)>& inspect = {});

}  // namespace tesselon
