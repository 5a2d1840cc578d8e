// Hashing files through the file services.
#include "integrity/file_hashing.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

Digest hashOpenFileRangeReadingAhead(FileServices& files, FileNumber number, qint64 offset,
                                     qint64 length, const std::atomic<bool>& stop) {
  // Two buffers: the reader fills one while the hasher takes the other.
  constexpr qint64 kAheadChunk = 4 << 20;
  struct Buffer {
    std::vector<char> bytes;
    qint64 size = 0;
    bool full = false;
  };
  Buffer buffers[2];
  std::mutex lock;
  std::condition_variable changed;
  std::exception_ptr failure;
  bool readerEnded = false;  // stopped, or met `failure`
  bool hasherGone = false;
  auto read = [&] {
    for (qint64 done = 0, i = 0; done < length; ++i) {
      Buffer& b = buffers[i % 2];
      {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return !b.full || hasherGone; });
        if (hasherGone) return;
      }
      const qint64 step = std::min(kAheadChunk, length - done);
      try {
        if (!stop) {
          b.bytes.resize(static_cast<size_t>(step));
          files.readAt(number, offset + done, b.bytes.data(), step);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (stop || failure) {
        std::lock_guard held(lock);
        readerEnded = true;
        changed.notify_all();
        return;
      }
      done += step;
      std::lock_guard held(lock);
      b.size = step;
      b.full = true;
      changed.notify_all();
    }
  };
  std::thread reader;
  try {
    reader = std::thread(read);
  } catch (const std::system_error&) {
    return hashOpenFileRange(files, number, offset, length);  // no thread to be had
  }
  Sha256 hasher;
  std::exception_ptr met;
  for (qint64 done = 0, i = 0; done < length; ++i) {
    Buffer& b = buffers[i % 2];
    {
      std::unique_lock held(lock);
      changed.wait(held, [&] { return b.full || readerEnded; });
      if (!b.full) {
        met = failure;
        break;
      }
    }
    hasher.update(b.bytes.data(), static_cast<std::size_t>(b.size));
    done += b.size;
    std::lock_guard held(lock);
    b.full = false;
    changed.notify_all();
  }
  {
    std::lock_guard held(lock);
    hasherGone = true;
    changed.notify_all();
  }
  reader.join();
  if (met) std::rethrow_exception(met);
  return hasher.finish();  // of no use when stopped early
}

}  // namespace integrity

}  // namespace tesselon
