// Repair on the way.
#include "join/recovering_run.h"

#include <algorithm>
#include <exception>

#include "join/located_files.h"
#include "join/scratch_files.h"
#include "platform/paths.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

QString RecoveryNote::repairedNames() const {
  QStringList names;
  for (const RecoveredFile& f : repaired) names.push_back(f.name);
  return names.join(u"、"_s);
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
  ChainEnd end = ChainEnd::kMissing;
  std::exception_ptr failed;
  try {
    end = run(files);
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

  // Recovery files that cannot be read change nothing of the failure; why is told with it.
  std::optional<ChainRecovery> recovery = [&]() -> std::optional<ChainRecovery> {
    try {
      return ChainRecovery::findBeside(files, firstPiece);
    } catch (const RuntimeFailure& failure) {
      note.repairFailure = failure;
      return std::nullopt;
    }
  }();
  if (!recovery) return asBefore();
  RecoveryCheck checked;
  try {
    checked = recovery->check();
  } catch (const RuntimeFailure& failure) {
    note.repairFailure = failure;
    return asBefore();
  }
  if (checked.sound()) return asBefore();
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
  const ChainEnd again = run(located);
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

}  // namespace chain

}  // namespace tesselon
