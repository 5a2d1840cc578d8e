// The chain joiner: rebuilds a split file from its chain of pieces.
//
// The whole chain is followed first, reading only the headers, so that a chain with a missing or
// broken piece is refused before anything is written; where a checksum file stands beside the
// pieces, every piece is checked against it (join/chain_checksums.h) and a damaged one refuses
// the join before the rebuilt file gets a name. Then every piece's data is copied into its
// place in a staged file of the output folder (staging/staged_files.h: a new file that has no
// name yet or, where the file system cannot hold such a file, a hidden file of this run's own)
// through the copy pipeline (staging/copy_pipeline.h); with flushing on, the data is on the
// disk before the file gets its name, and the name when join() returns. The name is the base
// name the end piece carries, or that name followed by "TSL.bak" when the first name is taken
// (TakenName::kBackupName); the naming never replaces a file, and the pieces are only read. The
// rebuilt file has the first piece's permission bits, within the user's file-creation mask. The
// pieces are never changed, but for one thing: a split that died while it replaced a set in
// their folder is undone first (platform/commit_journal.h), which puts the earlier set back
// whole. A run killed at any moment leaves no rebuilt file that is not whole, and nothing that
// another run would not clear away.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_names.h"
#include "join/chain_checksums.h"
#include "join/chain_reader.h"
#include "join/chain_rebuild.h"
#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

namespace chain {

// kTempName (chain/chain_names.h): the older joiners' temporary name, which this joiner never
// writes or deletes, and which a chain may not name.
inline constexpr char kTakenSuffix[] = "TSL.bak";

// The name the rebuilt file gets in `folder` for the base name `baseName`: the base name, or
// the base name followed by "TSL.bak" when something stands under the base name already.
std::string rebuiltName(FileServices& files, const std::string& folder,
                        const std::string& baseName);

// Called as the data is copied, with the bytes copied so far and the bytes of the whole file.
using JoinProgress = std::function<void(std::int64_t done, std::int64_t total)>;

struct JoinOptions {
  std::string outputFolder;  // where the rebuilt file goes; empty: the pieces' folder
  // The rebuilt file's name in the output folder; empty: the base name the end piece carries.
  // Taken or not, it follows the base name's rule: a taken name gets "TSL.bak".
  std::string outputName;
  bool flush = true;  // off only for scratch work: a power cut may then lose the file
  JoinProgress progress;
  // For a chain without a checksum file of its own: another proof, before anything is written.
  WhenUnproven unproven;
  // Lost pieces rebuilt in this join's own pass (PassRebuild); only for a chain with a checksum
  // file, which proves them: without one the join refuses them (kDamagedPiece).
  PassRebuild* rebuild = nullptr;
  BlameLater blameLater;      // RunAids::blameLater
  bool* blameLeft = nullptr;  // RunAids::blameLeft

  // These options with what repair on the way hands a run.
  JoinOptions with(const RunAids& aids) const {
    JoinOptions options = *this;
    options.unproven = aids.unproven;
    options.rebuild = aids.rebuild;
    options.blameLater = aids.blameLater;
    options.blameLeft = aids.blameLeft;
    return options;
  }
};

// The rebuild path's staged destination (join/chain_rebuild.h): the data goes into the rebuilt
// file, each piece checked against its digest on the worker that copies it.
class ChainJoiner : private RebuildDestination {
 public:
  explicit ChainJoiner(FileServices& files) : files_(files), reader_(files) {}

  // Rebuilds the file split into the chain that begins with `firstPiece` (see
  // ChainReader::follow for how the chain is followed and when it is broken).
  //  - kComplete: the rebuilt file stands under rebuiltPath().
  //  - kMissing, kBroken: the chain stops at state().piecePath; nothing was written. An end
  //    piece whose base name is kTempName (in any letter case) is broken too.
  // Throws RuntimeFailure when a piece does not fit the chain's checksum file (naming the
  // piece, or the checksum file when its list does not fit the chain), and when the system
  // refuses a step: a piece cannot be read, or changed while it was joined, the output cannot be
  // written, or both names are taken; nothing is left behind then either. Nothing is open once
  // it returns or throws.
  ChainEnd join(const std::string& firstPiece, const JoinOptions& options = {});

  const ChainState& state() const { return reader_.state(); }
  // The pieces of the last chain followed, in chain order, as far as the walk got.
  const std::vector<FollowedPiece>& pieces() const { return chain_.pieces; }
  // The name the rebuilt file got, or was to get when the naming failed.
  std::string rebuiltName() const { return rebuiltName_; }
  // Where the rebuilt file stands; empty unless join() completed.
  std::string rebuiltPath() const { return rebuiltPath_; }
  // True when a file with exactly the rebuilt bytes stood under the base name already (a first
  // piece opened a second time): nothing was written, and rebuiltPath() names that file.
  bool alreadyThere() const { return alreadyThere_; }

 private:
  // The destination's part: the pieces are checked as they are copied, not before.
  bool provesFirst() const override { return false; }
  // Stages the output, copies the data into it, flushes and names it; discards it on failure.
  void take(FileServices& files, CheckedChain& layout, std::int64_t total) override;

  // Copies every piece of chain_ into its place in the staged output `output`, checking each
  // against its digest where the chain has a checksum file; the pieces that options.rebuild
  // rebuilds are placed last, from its bytes, and checked so too.
  void copyPieces(FileNumber output, std::int64_t total, const JoinOptions& options);
  // Writes the pieces options.rebuild rebuilds (chain_ indices `rebuilt`, whose data goes to
  // `offsets`) into `output`, each checked against its digest.
  void placeRebuilt(FileNumber output, const std::vector<size_t>& rebuilt,
                    const std::vector<std::int64_t>& offsets, const JoinOptions& options);
  // True when the plain file at `path` holds exactly the `total` bytes of the output.
  bool holdsOutput(FileNumber output, const std::string& path, std::int64_t total);

  FileServices& files_;
  ChainReader reader_;
  CheckedChain chain_;
  std::string rebuiltName_;
  std::string rebuiltPath_;
  bool alreadyThere_ = false;
  // While join() runs: its options and the output folder (ending with the separator).
  const JoinOptions* options_ = nullptr;
  std::string folder_;
};

}  // namespace chain

}  // namespace tesselon
