// The self-restoring form as the program itself rebuilds it: raw pieces without headers, whose
// checksum file lists them in order and the original file last (split/self_restoring_form.h).
//
// Such a set is named by its checksum file ("*.sha256"), by one of its restore scripts
// ("NAME.sh", "NAME.bat": a checksum file of the folder lists NAME as its original), or by its
// first piece (a file that is no first piece of a chain, listed first by a checksum file of the
// folder). Its layout is the checksum file's list: every piece gives its whole file, proven by the
// digest listed for it; the join, the stream and verify then rebuild it as they rebuild a chain
// (join/chain_rebuild.h). Names read from the checksum file are outside input: only plain names
// that the join's name rule takes (chain::isSafeName) are ever opened or given.
#pragma once

#include <optional>
#include <string>

#include "join/chain_checksums.h"
#include "join/chain_reader.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// A raw set's layout (the pieces in order, each with its digest; the walk's end: kMissing at a
// piece that is not there), and the state a walk would leave (folder, base name, pieces, bytes).
struct RawSet {
  CheckedChain layout;
  ChainState state;
};

// The raw set that `path` names, as this file's opening comment says; nothing when `path` is a
// chain's first piece or names no raw set. With KeepPieces::kYes the pieces found stay open in
// the layout, as far as open files allow. Throws RuntimeFailure for a checksum file that names
// the set but cannot be read, or names a file the join's name rule refuses.
std::optional<RawSet> findRawSet(FileServices& files, const std::string& path, KeepPieces keep);

// True when the ordinary file at `path` (no link) begins as a chain's first piece does. Throws
// RuntimeFailure when it cannot be read.
bool isChainFirstPiece(FileServices& files, const std::string& path);

}  // namespace chain

}  // namespace tesselon
