// The one rebuild path of a chain: the set's layout, read once, handed to one rebuild step that
// puts the data where its destination says.
//
//   layout      which files, which byte ranges of them, which digests: CheckedChain, read from
//               the headers (followAndCheck), or for a self-restoring set from its checksum
//               file (join/raw_set.h), through the file services the run is given, where a
//               way of locating pieces (join/located_files.h) may stand in for lost ones;
//   rebuild     rebuildChain below: the layout is read; a chain that is not whole stops before
//               any byte goes anywhere; the pieces are proven against their digests first where
//               the destination cannot take bytes back; then the destination takes the data;
//   destination a staged file (ChainJoiner), a stream (`join --out -`), or nothing (verify);
//   repair      one more stage around it (join/recovering_run.h): a rebuild that meets lost
//               pieces is made again over pieces rebuilt from the recovery files.
//
// A second way of reading the layout (the recovery files' own list, pieces found by content)
// plugs in where rebuildChain reads it, or as stand-ins of LocatedFiles; the destinations and the
// repair stage stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "join/chain_checksums.h"
#include "join/chain_reader.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// Where the rebuilt data goes.
class RebuildDestination {
 public:
  virtual ~RebuildDestination() = default;

  // Whether the pieces stay open from the walk to their copy (KeepPieces::kYes), so that the
  // bytes read are the bytes whose headers were read.
  virtual KeepPieces keepPieces() const { return KeepPieces::kYes; }

  // Whether every piece is proven against its digest before take() (where the chain has a
  // checksum file): a destination that cannot take bytes back (a stream), or one that takes
  // nothing (verify). Otherwise take() checks each piece as it reads it.
  virtual bool provesFirst() const { return true; }

  // Hears the bytes proven so far of all, while the pieces are proven first.
  virtual void proving(std::int64_t /*done*/, std::int64_t /*total*/) {}

  // Takes the data of the complete `layout` (`total` bytes in all); the pieces the walk kept
  // open are taken out of it as they are read (takePieceFile). Leaves nothing behind when it
  // throws.
  virtual void take(FileServices& files, CheckedChain& layout, std::int64_t total) = 0;
};

// Verify's destination: nothing is written; the pieces are proven, and `progress` hears it.
class ProofOnly final : public RebuildDestination {
 public:
  explicit ProofOnly(std::function<void(std::int64_t done, std::int64_t total)> progress = {})
      : progress_(std::move(progress)) {}
  KeepPieces keepPieces() const override { return KeepPieces::kNo; }
  void proving(std::int64_t done, std::int64_t total) override {
    if (progress_) progress_(done, total);
  }
  void take(FileServices&, CheckedChain&, std::int64_t) override {}

 private:
  std::function<void(std::int64_t done, std::int64_t total)> progress_;
};

// Called for a complete chain that has no checksum file of its own, before any byte goes to the
// destination: another proof may throw RuntimeFailure (kDamagedPiece) to stop the rebuild there.
using WhenUnproven = std::function<void(const CheckedChain& layout)>;

// Lost pieces rebuilt inside a staged destination's own pass over the chain (join/
// recovering_run.h): the destination reads every other piece once, copies its data and checks
// it against the checksum file as always, and hands the same bytes to hear(); the lost pieces'
// ranges it leaves to the end, when finish() gives their bytes, which the destination checks
// against the checksum file too before the output gets its name. The walk reads a lost piece's
// header from a stand-in that holds its rebuilt head (join/located_files.h).
class PassRebuild {
 public:
  virtual ~PassRebuild() = default;
  // Whether the piece at `path` is one rebuilt here: its data is not read from the piece file.
  virtual bool rebuilds(const std::string& path) const = 0;
  // Hears bytes of the piece file at `path` (a sound one) at `offset`, each byte of it once;
  // from any copy worker. Never throws.
  virtual void hear(const std::string& path, std::int64_t offset,
                    std::span<const std::byte> bytes) = 0;
  // Once every piece read has been heard: gives the bytes of every piece that rebuilds() names
  // (its whole file, front to back, in chunks) to `take`, and then proves them against the
  // recovery files' hashes. Throws RuntimeFailure (kDamagedPiece) when they do not match, or a
  // file the rebuild needs was not read whole, and what `take` and a read throw.
  virtual void finish(const std::function<void(const std::string& path, std::int64_t offset,
                                               std::span<const std::byte> bytes)>& take) = 0;
};

// What a run of repair on the way (join/recovering_run.h) hands the run besides its files.
struct RunAids {
  // For a chain without a checksum file of its own (JoinOptions::unproven).
  WhenUnproven unproven;
  // Lost pieces to rebuild in the destination's own pass; null for none.
  PassRebuild* rebuild = nullptr;
  // Asked when a walk stops: true to return the stop at once, without reading the pieces before
  // it to find a damaged one there (the repair that follows proves them).
  BlameLater blameLater;
  // Where given, set when the run returned such a stop without the look (a chain with a
  // checksum file that could have told): only then is there anything left to look at.
  bool* blameLeft = nullptr;
};

// Rebuilds the chain that begins with `firstPiece` into `to`: reads the layout into `layout`
// with `reader` (followAndCheck, with the `reserved` paths), and, for a complete chain, proves
// the pieces where `to` asks for it (or, without a checksum file, hands the layout to
// `unproven`) and hands the data to `to`. Returns how the walk ended; nothing reached `to`
// unless kComplete. Throws RuntimeFailure as followAndCheck, checkPieces, `unproven` and `to`
// do. The pieces the walk kept open are closed when it returns or throws.
// A walk that stops returns as `blameLater` says (RunAids::blameLater).
ChainEnd rebuildChain(FileServices& files, ChainReader& reader, const std::string& firstPiece,
                      const std::vector<std::string>& reserved, RebuildDestination& to,
                      CheckedChain& layout, const WhenUnproven& unproven = {},
                      const BlameLater& blameLater = {});

}  // namespace chain

}  // namespace tesselon
