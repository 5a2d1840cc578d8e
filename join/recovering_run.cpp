// Repair on the way.
#include "join/recovering_run.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "join/located_files.h"
#include "join/scratch_files.h"
#include "platform/paths.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

QString RecoveryNote::repairedNames() const {
  QStringList names;
  for (const RecoveredFile& f : repaired) names.push_back(f.name);
  return names.join(words::text(", "));
}

bool lostPieceFailure(const RuntimeFailure& failure) {
  switch (failure.kind()) {
    case FailureKind::kDamagedPiece:
    case FailureKind::kBrokenChain:
    case FailureKind::kEndedEarly:
      return true;
    default:
      return false;
  }
}

ChainEnd runRecovering(FileServices& files, const QString& firstPiece, const QString& scratchFolder,
                       const ChainRun& run, RecoveryNote& note) {
  note = RecoveryNote{};
  // The recovery files, looked up at most once: by the proof of a chain without a checksum
  // file, or after a run that stopped. Files that cannot be read change nothing of the run's
  // outcome; why is told with a failure.
  bool lookedUp = false;
  std::unique_ptr<ChainRecovery> recovery;
  RecoveryCheck checked;
  std::optional<RuntimeFailure> unreadable;
  auto lookUp = [&] {
    if (lookedUp) return;
    lookedUp = true;
    try {
      std::optional<ChainRecovery> found = ChainRecovery::findBeside(files, firstPiece);
      if (!found) return;
      recovery = std::make_unique<ChainRecovery>(std::move(*found));
      checked = recovery->check();
    } catch (const RuntimeFailure& failure) {
      unreadable = failure;
      recovery.reset();
    }
  };
  // A chain without its checksum file is proven by the PAR2 hashes where they are there: a piece
  // they find lost stops the run before anything is written. (Other files of the set that are
  // lost, the checksum file itself say, do not stand in the join's way.)
  const WhenUnproven prove = [&](const CheckedChain& layout) {
    lookUp();
    note.unchecked = !recovery;
    if (!recovery || checked.sound()) return;
    for (const FollowedPiece& p : layout.pieces) {
      const QString name = paths::nameOf(p.path);
      for (const RecoveredFile& f : checked.files) {
        if (f.name == name && f.state != RecoveredFileState::kSound) {
          throw RuntimeFailure(u"join"_s, p.path, unprovenPieceReason(),
                               FailureKind::kDamagedPiece);
        }
      }
    }
  };

  ChainEnd end = ChainEnd::kMissing;
  std::exception_ptr failed;
  try {
    end = run(files, prove);
    if (end == ChainEnd::kComplete) return end;
  } catch (const RuntimeFailure& failure) {
    if (!lostPieceFailure(failure)) throw;
    failed = std::current_exception();
  }
  // The first run's own outcome, when the recovery files cannot change it.
  auto asBefore = [&] {
    if (failed) std::rethrow_exception(failed);
    return end;
  };

  lookUp();
  if (unreadable) note.repairFailure = unreadable;
  if (!recovery || checked.sound()) return asBefore();
  if (!checked.repairable()) {
    note.beyond = beyondRecoveryWords(checked);
    return asBefore();
  }

  std::optional<ScratchFiles> scratch;
  std::vector<ScratchRebuilt> rebuilt;
  try {
    scratch.emplace(files, scratchFolder);
    rebuilt = recovery->rebuildAside(checked, *scratch);
  } catch (const RuntimeFailure& failure) {
    note.repairFailure = failure;
    scratch.reset();  // what was written goes before the failure is told
    return asBefore();
  }
  LocatedFiles located(files);
  for (const ScratchRebuilt& r : rebuilt) {
    located.standIn(paths::join(recovery->folder(), r.name), r.path);
  }
  // The rebuilt files were proven by the set's hashes, the others found sound by them.
  const ChainEnd again = run(located, {});
  if (again == ChainEnd::kComplete) {
    for (const RecoveredFile& f : checked.files) {
      if (f.state != RecoveredFileState::kSound) note.repaired.push_back(f);
    }
    // By name, which for pieces is chain order: the set's own order means nothing to the user.
    std::sort(note.repaired.begin(), note.repaired.end(),
              [](const RecoveredFile& a, const RecoveredFile& b) { return a.name < b.name; });
  }
  return again;
}

QString uncheckedWords(const QString& folder) {
  return words::text(
             "The data could not be checked: %1 holds neither a checksum file (*.sha256) nor "
             "recovery files (*.par2) of these pieces.")
      .arg(folder);
}

QString unprovenPieceReason() {
  return words::text("The piece is damaged: it does not match its recovery files (*.par2).");
}

}  // namespace chain

}  // namespace tesselon
