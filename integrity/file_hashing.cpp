// Hashing files through the file services.
#include "integrity/file_hashing.h"

#include <algorithm>
#include <vector>

namespace tesselon {

namespace integrity {
namespace {

constexpr qint64 kChunkBytes = 256 * 1024;

}  // namespace

void addOpenFileRange(FileServices& files, FileNumber number, qint64 offset, qint64 length,
                      std::span<Sha256* const> hashers) {
  thread_local std::vector<char> chunk;  // one bounded buffer per thread, kept for the next range
  if (chunk.empty()) chunk.resize(kChunkBytes);
  for (qint64 done = 0; done < length;) {
    const qint64 step = std::min(kChunkBytes, length - done);
    files.readAt(number, offset + done, chunk.data(), step);
    for (Sha256* hasher : hashers) hasher->update(chunk.data(), static_cast<std::size_t>(step));
    done += step;
  }
}

Digest hashOpenFileRange(FileServices& files, FileNumber number, qint64 offset, qint64 length) {
  Sha256 hasher;
  Sha256* const hashers[] = {&hasher};
  addOpenFileRange(files, number, offset, length, hashers);
  return hasher.finish();
}

}  // namespace integrity

}  // namespace tesselon
