// SHA-256 of byte ranges of files opened through the file services, in bounded memory, so that
// the split and the join hash what they write and read without knowing how files are held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "integrity/sha256.h"
#include "platform/file_services.h"

namespace tesselon {

namespace integrity {

// The digest of the whole file at `path` (UTF-8), read front to back in bounded memory through the
// system's file services. Throws RuntimeFailure when it cannot be opened (a folder or a FIFO is
// refused) or read.
Digest hashFile(const std::string& path);

// Reads the `length` bytes of the open file `number` from `offset` on, front to back, in chunks
// of a buffer of this call's own, and hands each chunk to `take` with its offset in the file: one
// read of the range for whatever `take` makes of it (FileServices::readAt, as below). Throws
// RuntimeFailure when a read fails or the file ends first, or for a negative offset or length,
// and what `take` throws.
void readOpenFileRange(
    FileServices& files, FileNumber number, std::int64_t offset, std::int64_t length,
    const std::function<void(std::int64_t at, std::span<const std::byte>)>& take);

// Adds the `length` bytes of the open file `number` from `offset` on to every hasher of
// `hashers`, each chunk read once for all (FileServices::readAt: the position is not moved, and
// it may run on another thread where copies may). Throws RuntimeFailure when a read fails or the
// file ends first.
void addOpenFileRange(FileServices& files, FileNumber number, std::int64_t offset,
                      std::int64_t length, std::span<Sha256* const> hashers);

// The digest of the `length` bytes of the open file `number` from `offset` on.
Digest hashOpenFileRange(FileServices& files, FileNumber number, std::int64_t offset,
                         std::int64_t length);

// The same, with each chunk read on a thread of its own while this one hashes the chunk before,
// so that the pass takes about the time of the hashing alone; for file services that read on
// several threads at once (FileServices::concurrentCopies() above 1). Where no thread can be
// started, it reads and hashes on this thread. Once `stop` is set it ends early, its digest of no
// use. Throws what a read throws.
Digest hashOpenFileRangeReadingAhead(FileServices& files, FileNumber number, std::int64_t offset,
                                     std::int64_t length, const std::atomic<bool>& stop);

}  // namespace integrity

}  // namespace tesselon
