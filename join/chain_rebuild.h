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

#include <QString>
#include <QStringList>
#include <functional>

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
  virtual void proving(qint64 done, qint64 total) {
    Q_UNUSED(done);
    Q_UNUSED(total);
  }

  // Takes the data of the complete `layout` (`total` bytes in all); the pieces the walk kept
  // open are taken out of it as they are read (takePieceFile). Leaves nothing behind when it
  // throws.
  virtual void take(FileServices& files, CheckedChain& layout, qint64 total) = 0;
};

// Verify's destination: nothing is written; the pieces are proven, and `progress` hears it.
class ProofOnly final : public RebuildDestination {
 public:
  explicit ProofOnly(std::function<void(qint64 done, qint64 total)> progress = {})
      : progress_(std::move(progress)) {}
  KeepPieces keepPieces() const override { return KeepPieces::kNo; }
  void proving(qint64 done, qint64 total) override {
    if (progress_) progress_(done, total);
  }
  void take(FileServices&, CheckedChain&, qint64) override {}

 private:
  std::function<void(qint64 done, qint64 total)> progress_;
};

// Called for a complete chain that has no checksum file of its own, before any byte goes to the
// destination: another proof may throw RuntimeFailure (kDamagedPiece) to stop the rebuild there.
using WhenUnproven = std::function<void(const CheckedChain& layout)>;

// Rebuilds the chain that begins with `firstPiece` into `to`: reads the layout into `layout`
// with `reader` (followAndCheck, with the `reserved` paths), and, for a complete chain, proves
// the pieces where `to` asks for it (or, without a checksum file, hands the layout to
// `unproven`) and hands the data to `to`. Returns how the walk ended; nothing reached `to`
// unless kComplete. Throws RuntimeFailure as followAndCheck, checkPieces, `unproven` and `to`
// do. The pieces the walk kept open are closed when it returns or throws.
ChainEnd rebuildChain(FileServices& files, ChainReader& reader, const QString& firstPiece,
                      const QStringList& reserved, RebuildDestination& to, CheckedChain& layout,
                      const WhenUnproven& unproven = {});

}  // namespace chain

}  // namespace tesselon
