// Repair on the way.
#include "join/recovering_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "join/located_files.h"
#include "platform/paths.h"
#include "staging/scratch_files.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

std::string RecoveryNote::repairedNames() const {
  const std::string separator = words::text(", ");
  std::string names;
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    if (i > 0) names += separator;
    names += repaired[i].name;
  }
  return names;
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

namespace {

// The repaired files of `checked`, by name, which for pieces is chain order: the set's own
// order means nothing to the user.
std::vector<RecoveredFile> repairedOf(const RecoveryCheck& checked) {
  std::vector<RecoveredFile> repaired;
  for (const RecoveredFile& f : checked.files) {
    if (f.state != RecoveredFileState::kSound) repaired.push_back(f);
  }
  std::sort(repaired.begin(), repaired.end(),
            [](const RecoveredFile& a, const RecoveredFile& b) { return a.name < b.name; });
  return repaired;
}

}  // namespace

namespace {

// Both runs' way: `staged` for a run that takes every aid (StagedRun).
ChainEnd recoveringRun(FileServices& files, const std::string& firstPiece,
                       const std::string& scratchFolder, const StagedRun& run, bool staged,
                       RecoveryNote& note, const LookAside& lookAside) {
  note = RecoveryNote{};
  // The recovery files, found at most once, and checked in full at most once: by the proof of a
  // chain without a checksum file, or after a run that stopped where the first run cannot tell
  // what is lost. Files that cannot be read change nothing of the run's outcome; why is told
  // with a failure.
  bool searched = false;
  std::unique_ptr<ChainRecovery> recovery;
  std::optional<RuntimeFailure> unreadable;
  auto find = [&] {
    if (searched) return;
    searched = true;
    try {
      std::optional<ChainRecovery> found = ChainRecovery::findBeside(files, firstPiece);
      if (found) recovery = std::make_unique<ChainRecovery>(std::move(*found));
    } catch (const RuntimeFailure& failure) {
      unreadable = failure;
    }
  };
  bool lookedUp = false;
  RecoveryCheck checked;
  auto lookUp = [&] {
    if (lookedUp) return;
    lookedUp = true;
    find();
    if (!recovery) return;
    try {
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
      const std::string& path = p.path;
      const std::string name = paths::nameOf(path);
      for (const RecoveredFile& f : checked.files) {
        if (f.name == name && f.state != RecoveredFileState::kSound) {
          throw RuntimeFailure("join", path, unprovenPieceReason(), FailureKind::kDamagedPiece);
        }
      }
    }
  };

  ChainEnd end = ChainEnd::kMissing;
  std::exception_ptr failed;
  std::vector<std::string> suspects;  // the piece the first run found damaged
  // Whether the first run stopped without looking for damage before its stop (RunAids).
  bool unblamed = false;
  // The first run; true when it completed.
  auto firstRun = [&] {
    failed = nullptr;
    suspects.clear();
    unblamed = false;
    try {
      // Where recovery files stand beside the chain, the repair proves the pieces before the
      // stop; without them they are looked at now, as ever.
      bool left = false;
      BlameLater later;
      if (staged) {
        later = [&] {
          find();
          return recovery != nullptr;
        };
      }
      end = run(files, RunAids{prove, nullptr, later, &left});
      if (end == ChainEnd::kComplete) return true;
      unblamed = left;
    } catch (const RuntimeFailure& failure) {
      if (!lostPieceFailure(failure)) throw;
      failed = std::current_exception();
      if (failure.kind() == FailureKind::kDamagedPiece && !failure.path().empty()) {
        suspects.push_back(paths::nameOf(failure.path()));
      }
    }
    return false;
  };
  if (firstRun()) return end;
  // Pieces under other names cost no recovery slice, and nothing before a stop.
  if (lookAside && lookAside() && firstRun()) return end;
  // The first run's own outcome, when the recovery files cannot change it: a stop whose pieces
  // were not looked at is looked at now, as a run without recovery files does.
  auto asBefore = [&] {
    if (failed) std::rethrow_exception(failed);
    if (unblamed) return run(files, RunAids{prove, nullptr, {}});
    return end;
  };

  // The files rebuilt as `lost` says, then the run made again over them: its end, or nothing
  // when they could not be rebuilt (the failure in `why`). Throws what the run throws.
  auto repairedRun = [&](const RecoveryCheck& lost, const WhenUnproven& unproven,
                         std::optional<RuntimeFailure>& why) -> std::optional<ChainEnd> {
    std::optional<ScratchFiles> scratch;
    std::vector<ScratchRebuilt> rebuilt;
    try {
      scratch.emplace(files, scratchFolder);
      rebuilt = recovery->rebuildAside(lost, *scratch);
    } catch (const RuntimeFailure& failure) {
      why = failure;
      return std::nullopt;  // the scratch files go before the failure is told
    }
    LocatedFiles located(files);
    for (const ScratchRebuilt& r : rebuilt) {
      located.standIn(paths::join(recovery->folder(), r.name), r.path);
    }
    return run(located, RunAids{unproven, nullptr, {}});
  };
  // The same with the files rebuilt in the run's own pass (PassRebuild): only their heads are
  // rebuilt first, for the walk. Nothing, and `tried` false, when the loss does not suit it.
  auto passRun = [&](const RecoveryCheck& lost, const WhenUnproven& unproven,
                     std::optional<RuntimeFailure>& why, bool& tried) -> std::optional<ChainEnd> {
    tried = false;
    if (!staged) return std::nullopt;
    std::optional<ScratchFiles> scratch;
    std::optional<InPassRebuild> pass;
    try {
      scratch.emplace(files, scratchFolder);
      pass = recovery->rebuildInPass(lost, *scratch);
    } catch (const RuntimeFailure& failure) {
      tried = true;
      why = failure;
      return std::nullopt;
    }
    if (!pass) return std::nullopt;
    tried = true;
    LocatedFiles located(files);
    for (const ScratchRebuilt& r : pass->heads) {
      located.standIn(paths::join(recovery->folder(), r.name), r.path);
    }
    return run(located, RunAids{unproven, pass->rebuild.get(), {}});
  };

  // Where the first run has told what is lost (the piece it found damaged, the files of the set
  // that are missing or of the wrong length), only that is rebuilt, with no pass over the other
  // files: the run made again proves them itself, with the checksum file as the first run did.
  // Where that guess falls short (the rebuilt files do not match their hashes, the run stops
  // again, no checksum file proves the rest), the full check below decides.
  if (!lookedUp && (find(), recovery)) {
    std::optional<RecoveryCheck> presumed;
    try {
      presumed = recovery->presume(suspects);
    } catch (const RuntimeFailure& failure) {
      // As a check that cannot read the recovery files.
      lookedUp = true;
      unreadable = failure;
      recovery.reset();
    }
    if (presumed && presumed->repairable()) {
      // Nothing proved the files presumed sound but the run's own checksum file.
      const WhenUnproven unproven = [](const CheckedChain& layout) {
        throw RuntimeFailure("join", layout.pieces.empty() ? std::string() : layout.pieces[0].path,
                             unprovenPieceReason(), FailureKind::kDamagedPiece);
      };
      std::optional<RuntimeFailure> why;
      try {
        bool inPass = false;
        std::optional<ChainEnd> again = passRun(*presumed, unproven, why, inPass);
        if (!inPass) again = repairedRun(*presumed, unproven, why);
        if (again == ChainEnd::kComplete) {
          note.repaired = repairedOf(*presumed);
          return *again;
        }
        // Files that do not match their hashes may be the guess's fault; anything else is told.
        if (why && why->kind() != FailureKind::kDamagedPiece) {
          note.repairFailure = why;
          return asBefore();
        }
      } catch (const RuntimeFailure& failure) {
        if (!lostPieceFailure(failure)) throw;
      }
    }
  }

  lookUp();
  if (unreadable) note.repairFailure = unreadable;
  if (!recovery || checked.sound()) return asBefore();
  if (!checked.repairable()) {
    note.beyond = beyondRecoveryWords(checked);
    return asBefore();
  }
  // The rebuilt files were proven by the set's hashes, the others found sound by them.
  std::optional<RuntimeFailure> why;
  const std::optional<ChainEnd> again = repairedRun(checked, {}, why);
  if (!again) {
    note.repairFailure = why;
    return asBefore();
  }
  if (*again == ChainEnd::kComplete) note.repaired = repairedOf(checked);
  return *again;
}

}  // namespace

ChainEnd runRecovering(FileServices& files, const std::string& firstPiece,
                       const std::string& scratchFolder, const ChainRun& run, RecoveryNote& note,
                       const LookAside& lookAside) {
  return recoveringRun(
      files, firstPiece, scratchFolder,
      [&](FileServices& through, const RunAids& aids) { return run(through, aids.unproven); },
      false, note, lookAside);
}

ChainEnd runRecovering(FileServices& files, const std::string& firstPiece,
                       const std::string& scratchFolder, const StagedRun& run, RecoveryNote& note,
                       const LookAside& lookAside) {
  return recoveringRun(files, firstPiece, scratchFolder, run, true, note, lookAside);
}

std::string uncheckedWords(const std::string& folder) {
  return words::text(
             "The data could not be checked: %1 holds neither a checksum file (*.sha256) nor "
             "recovery files (*.par2) of these pieces.")
      .arg(folder);
}

std::string unprovenPieceReason() {
  return words::text("The piece is damaged: it does not match its recovery files (*.par2).");
}

}  // namespace chain

}  // namespace tesselon
