// What a file given to the join as its first piece is when it is none, and the words that tell
// the user so: a chain's middle or end piece (with the first piece to start from, where a
// checksum file of the folder tells it), a later piece of a self-restoring set (with its first
// piece and its restore script), a file cut inside its header, or no piece at all.
#pragma once

#include <optional>
#include <string>

#include "join/chain_reader.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// What the file at `path` is, when it is no chain's first piece and no self-restoring set's
// (join/raw_set.h names those); nothing for a first piece (one that is broken otherwise) and
// for what is no ordinary file. Reads the file's header and the folder's checksum files
// ("*.sha256"); a checksum file that cannot be read tells nothing. Throws RuntimeFailure when the
// file itself cannot be read.
std::optional<NotFirstPiece> describeNotFirst(FileServices& files, const std::string& path);

// Why a walk ended as it did, in words that follow the piece's path ("<path>: <words>"): what
// the first piece is where state.notFirst tells it, stopWords(end) otherwise. Empty for
// kComplete.
std::string stopReason(ChainEnd end, const ChainState& state);

}  // namespace chain

}  // namespace tesselon
