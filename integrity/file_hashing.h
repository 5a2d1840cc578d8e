// SHA-256 of byte ranges of files opened through the file services, in bounded memory, so that
// the split and the join hash what they write and read without knowing how files are held.
#pragma once

#include <span>

#include "integrity/sha256.h"
#include "platform/file_services.h"

namespace tesselon {

namespace integrity {

// Adds the `length` bytes of the open file `number` from `offset` on to every hasher of
// `hashers`, each chunk read once for all (FileServices::readAt: the position is not moved, and
// it may run on another thread where copies may). Throws RuntimeFailure when a read fails or the
// file ends first.
void addOpenFileRange(FileServices& files, FileNumber number, qint64 offset, qint64 length,
                      std::span<Sha256* const> hashers);

// The digest of the `length` bytes of the open file `number` from `offset` on.
Digest hashOpenFileRange(FileServices& files, FileNumber number, qint64 offset, qint64 length);

}  // namespace integrity

}  // namespace tesselon
