// Repair on the way: a run over a chain (a join, the stream of `join --out -`, the window's
// join) that meets lost pieces and goes on from pieces rebuilt out of the recovery files.
//
// The run is made once over the folder as it is: a sound chain with its checksum file costs
// nothing more, and no recovery file is read; nor are pieces under other names looked for
// (LookAside) until the run has stopped. Only when that run stops at a piece that is
// missing, cut or damaged (a stop of the walk, or a piece that its checksum file finds damaged),
// or when nothing but the recovery files can prove the pieces (a chain whose checksum file is
// lost: the PAR2 hashes then prove them, before anything is written), are the recovery files
// beside the first piece looked up (join/chain_recovery.h), once. What is lost is first taken
// from what the first run found (the piece it found damaged, the files of the set missing or of
// the wrong length; ChainRecovery::presume), reading only the recovery files that hold enough
// slices for it; where that falls short, every file of the set is checked against the recovery
// data (ChainRecovery::check). When they cover the loss, the lost files are rebuilt into scratch
// files of this run in `scratchFolder` (staging/scratch_files.h), checked against the set's MD5 and
// the checksum file's SHA-256, and the run is made once more, reading the rebuilt files in the
// places of the lost ones (join/located_files.h). A staged run (StagedRun) that presumes a loss
// of a few one-slice files rebuilds them in that run's own pass instead (PassRebuild): only their
// heads go into scratch files first, for the walk, and the run reads every sound piece once; a
// staged first run that stops where recovery files stand does not hash the pieces before its
// stop, as the repair proves them (and a repair that cannot help makes the run again as it
// would have been without recovery files). After a presumption, the run made again proves every
// other piece with the chain's checksum file, and a rebuilt file that does not match, a run that
// stops again or a chain without its checksum file leads to the full check and one more run. The
// pieces' folder is only read; the scratch files are gone when this returns or throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "join/chain_reader.h"
#include "join/chain_rebuild.h"
#include "join/chain_recovery.h"
#include "platform/failure.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// What the recovery files did for a run, for the user.
struct RecoveryNote {
  // The set's files rebuilt for the run (as the recovery check found them), by name, when the
  // run that read them completed.
  std::vector<RecoveredFile> repaired;
  // For a loss beyond the recovery data: beyondRecoveryWords.
  std::optional<std::string> beyond;
  // Why the recovery files could not be read, or a repair they allow not be made (a failing
  // disk, say).
  std::optional<RuntimeFailure> repairFailure;

  // Nothing proved the run's data: the chain has no checksum file of its own beside its pieces,
  // and no recovery files whose hashes could stand in for one.
  bool unchecked = false;

  // "file_0002.tsl、file_0004.tsl": the names of the repaired files.
  std::string repairedNames() const;
};

// One run over the chain, through `files`: what the run ends with. It must leave nothing behind
// when it stops or throws, as the joiner and the stream do, and hand `unproven` to the rebuild
// (rebuildChain, JoinOptions::unproven).
using ChainRun = std::function<ChainEnd(FileServices& files, const WhenUnproven& unproven)>;

// The same for a run into a staged destination (ChainJoiner), which takes what `aids` says
// (JoinOptions::with): a first run whose walk stops returns the stop without reading the pieces
// before it, and a repair of lost pieces is made in the run's own pass over the others where it
// suits (PassRebuild), so that a join that repairs reads each sound piece once.
using StagedRun = std::function<ChainEnd(FileServices& files, const RunAids& aids)>;

// Looks, once the first run has stopped at a lost piece, for pieces of the chain under other
// names (findRenamedPieces) and serves them through the run's files; true when it served any,
// and the run is then made again before the recovery files are looked up. Throws what the search
// throws (a stop).
using LookAside = std::function<bool()>;

// Makes `run` over the chain that begins with `firstPiece`, as this file's opening comment says.
// When the recovery files cannot help (there are none, they find nothing lost, they cannot be
// read, the loss is beyond them, or the repair fails: `note` says which of the last two), the
// first run's stop is returned, or its failure thrown, as without recovery files. Throws what
// `run` throws otherwise.
ChainEnd runRecovering(FileServices& files, const std::string& firstPiece,
                       const std::string& scratchFolder, const ChainRun& run, RecoveryNote& note,
                       const LookAside& lookAside = {});
ChainEnd runRecovering(FileServices& files, const std::string& firstPiece,
                       const std::string& scratchFolder, const StagedRun& run, RecoveryNote& note,
                       const LookAside& lookAside = {});

// The words that tell the user that nothing proved the data of the chain whose pieces stand in
// `folder`, and where the checksum file was looked for.
std::string uncheckedWords(const std::string& folder);

// The reason told for a piece of a chain without its checksum file whose bytes are not those the
// recovery files describe.
std::string unprovenPieceReason();

// True for the failures of a run that the recovery files may mend: a piece whose bytes differ
// from its split's, or that ends early.
bool lostPieceFailure(const RuntimeFailure& failure);

}  // namespace chain

}  // namespace tesselon
