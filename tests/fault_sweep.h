// The forced-fault sweep: a whole run made fault-free once, then once more for every operation
// that run made, with exactly that operation failing, and the promises checked after each.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/fault_runs.h"
#include "tests/folder_snapshot.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

namespace tesselon {

// A folder prepared for one run.
struct Scene {
  std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
  QString source;  // the file that was (or is to be) split
  QByteArray sourceBytes;
  QString firstPiece;  // for a join: the chain's first piece
  QString outputFolder() const { return folder->file(QStringLiteral("tesselon")); }
};

// What one run did, as the promises need it.
struct Outcome : RunOutcome {
  std::optional<RuntimeFailure> injected;  // the forced failure, once it was raised
  QStringList openPaths;                   // files still open after the run
  std::map<FileOp, int> counts;            // operations made, by kind
};

// `run` with what the fault-forcing `files` (a FaultFileServices) saw.
Outcome withCounts(RunOutcome run, FileServices& files);

// The nth operation of a kind that is to fail; none for the fault-free run.
using Fault = std::optional<std::pair<FileOp, int>>;

// System file services behind a FaultFileServices armed with `fault`.
std::unique_ptr<FaultFileServices> faultyFiles(Fault fault);

// One way of running over a scene: a split or a join, through the units or the window.
using Runner = std::function<Outcome(const Scene&, Fault)>;

// Checks, with gtest expectations, that a run that finished left its output complete and
// everything else as it was in `before`.
using SuccessCheck = std::function<void(const Scene&, const FolderSnapshot& before)>;

// What a failed run changed that it may not have; empty when it kept every promise.
using FailureCheck =
    std::function<QStringList(const FolderSnapshot& before, const FolderSnapshot& after)>;

struct Sweep {
  std::string label;
  std::function<Scene()> makeScene;
  Runner run;
  SuccessCheck complete;
  FailureCheck failureChanges;
  bool windowLevel = false;  // the pointer and the busy flag are checked too
  // Start-up keeps the argument file (read only) open when reading its head fails, until the
  // next split closes every file: the first piece alone may then stay open.
  bool firstPieceMayStayOpen = false;
};

// The tally of one sweep, printed so that the run shows how much was checked.
struct Tally {
  int operations = 0;  // counted operations of the fault-free run
  int injected = 0;    // runs in which the forced fault was raised
  int failures = 0;    // runs that reported the failure
  int tolerated = 0;   // runs that lost nothing and finished despite the fault (cleanup only)
  int promises = 0;    // promises checked over all runs
};

// Runs the sweep, checks every promise with gtest expectations, and prints its tally.
// After a failed run: the failure reached the user naming the forced fault's path and reason,
// "完了しました。" was not shown, nothing is left open, and failureChanges finds nothing.
// A run may finish despite its fault only when complete() holds.
Tally runSweep(const Sweep& sweep);

}  // namespace tesselon
