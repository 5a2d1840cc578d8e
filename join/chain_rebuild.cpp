// The one rebuild path of a chain.
#include "join/chain_rebuild.h"

#include "join/first_piece.h"
#include "join/raw_set.h"

namespace tesselon {

namespace chain {

ChainEnd rebuildChain(FileServices& files, ChainReader& reader, const std::string& firstPiece,
                      const std::vector<std::string>& reserved, RebuildDestination& to,
                      CheckedChain& layout, const WhenUnproven& unproven,
                      const BlameLater& blameLater) {
  // A self-restoring set's layout is its checksum file's list; a chain's, its headers'.
  if (std::optional<RawSet> raw = findRawSet(files, firstPiece, to.keepPieces())) {
    layout = std::move(raw->layout);
    reader.adoptState(std::move(raw->state));
  } else {
    layout = followAndCheck(files, reader, firstPiece, reserved, to.keepPieces(), blameLater);
    // A walk that stopped at the file it began with says what that file is.
    if (layout.end == ChainEnd::kBroken && reader.state().pieces == 0) {
      reader.noteNotFirst(describeNotFirst(files, firstPiece));
    }
  }
  struct ClosePieces {
    std::vector<FollowedPiece>& pieces;
    ~ClosePieces() {
      for (FollowedPiece& p : pieces) p.file.closeQuietly();  // only read: nothing to report
    }
  } closePieces{layout.pieces};
  if (layout.end != ChainEnd::kComplete) return layout.end;
  if (!layout.digests && unproven) unproven(layout);
  if (layout.digests && to.provesFirst()) {
    checkPieces(files, layout,
                [&](std::int64_t done, std::int64_t total) { to.proving(done, total); });
  }
  to.take(files, layout, reader.state().totalBytes);
  return layout.end;
}

}  // namespace chain

}  // namespace tesselon
