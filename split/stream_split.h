// A split of a stream (standard input): the bytes come once, front to back, and how many there
// are is known only at the end. Both forms, the checksum file and the recovery files come out as
// a split of a file holding the same bytes makes them, under the same promises.
#pragma once

#include <functional>

#include "platform/file_services.h"
#include "platform/input_stream.h"
#include "split/split_run.h"

namespace tesselon {

// Called after each read of the stream with the bytes read so far and the count of full pieces
// written, and also when a read was cut short by a signal: what it throws stops the split, which
// then leaves the folder as it was (an interruption is asked for this way).
using StreamProgress = std::function<void(std::int64_t bytesRead, std::int64_t fullPieces)>;

// Splits what `input` holds into pieces of the size settings.sizeText asks for, named after
// settings.baseName (settings.source is left empty: there is no file). The pieces are written as
// they come, each under no name or a hidden one (staging/staged_files.h), in bounded memory
// whatever the piece size; only when the stream has ended are they named, with the checksum
// file, the recovery files and the restore scripts, all in one commit or not at all. Each
// piece's header names its successor, which does not depend on the count; the end piece is the
// one the stream ends in (its header is put right once that is known), and a stream that ends in
// its first piece gives one piece holding all of it and an empty end piece, as the command line
// makes of a file shorter than one piece. The source's digest is taken over the bytes as they
// are read. The files get the permission bits 0666 within the user's file-creation mask (a
// restore script adds its run bits), as a file a shell writes for a stream does.
// An earlier set under these names goes in the same commit, wholly, as it does for a split of
// a file (commitSet in split/split_run.h).
//
// Fails with RuntimeFailure, leaving the output folder as it was (a folder it made is removed
// again), for an empty stream, for a stream that would need more than
// piecelimits::kMostPieceFiles piece files (or more than the recovery files can describe), as
// soon as that is seen, for names the join would refuse, and for whatever fails while reading
// or writing. A run killed at any moment leaves no file under a final name that it did not
// complete, and nothing at all for a later run to clear where the file system holds files
// without a name.
SplitResult runStreamSplit(FileServices& files, const SplitSettings& settings,
                           const PieceForm& form, InputStream& input,
                           const StreamProgress& progress = {});

}  // namespace tesselon
