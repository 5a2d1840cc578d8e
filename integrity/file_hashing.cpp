// Hashing files through the file services.
#include "integrity/file_hashing.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/open_file.h"
#include "words/translation.h"

namespace tesselon {

namespace integrity {
namespace {

constexpr std::int64_t kChunkBytes = 256 * 1024;

}  // namespace

void readOpenFileRange(
    FileServices& files, FileNumber number, std::int64_t offset, std::int64_t length,
    const std::function<void(std::int64_t at, std::span<const std::byte>)>& take) {
  // A buffer of this call's own: a thread_local one with a destructor is registered with the C
  // library at its first use on each thread, and a failure of that under a memory limit aborts.
  if (offset < 0 || length < 0) {
    throw RuntimeFailure("read", {}, words::text("The range to read is not right."));
  }
  if (length == 0) return;
  const std::int64_t chunkSize = std::min(kChunkBytes, length);
  std::unique_ptr<char[]> chunk =
      std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(chunkSize));
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t step = std::min(chunkSize, length - done);
    files.readAt(number, offset + done, chunk.get(), step);
    take(offset + done, std::as_bytes(std::span(chunk.get(), static_cast<std::size_t>(step))));
    done += step;
  }
}

void addOpenFileRange(FileServices& files, FileNumber number, std::int64_t offset,
                      std::int64_t length, std::span<Sha256* const> hashers) {
  readOpenFileRange(files, number, offset, length,
                    [hashers](std::int64_t, std::span<const std::byte> bytes) {
                      for (Sha256* hasher : hashers) hasher->update(bytes.data(), bytes.size());
                    });
}

Digest hashOpenFileRange(FileServices& files, FileNumber number, std::int64_t offset,
                         std::int64_t length) {
  Sha256 hasher;
  Sha256* const hashers[] = {&hasher};
  addOpenFileRange(files, number, offset, length, hashers);
  return hasher.finish();
}

Digest hashOpenFileRangeReadingAhead(FileServices& files, FileNumber number, std::int64_t offset,
                                     std::int64_t length, const std::atomic<bool>& stop) {
  // A ring of buffers: the reader fills the next ones while the hasher takes one, so that a
  // reader held up for a moment (a busy machine, other readers of the page cache) does not
  // hold up the hasher, the pass's long pole.
  constexpr std::int64_t kAheadChunk = 2 << 20;
  constexpr std::int64_t kBuffers = 4;
  struct Buffer {
    std::vector<char> bytes;
    std::int64_t size = 0;
    bool full = false;
  };
  Buffer buffers[kBuffers];
  std::mutex lock;
  std::condition_variable changed;
  std::exception_ptr failure;
  bool readerEnded = false;  // stopped, or met `failure`
  bool hasherGone = false;
  auto read = [&] {
    for (std::int64_t done = 0, i = 0; done < length; ++i) {
      Buffer& b = buffers[i % kBuffers];
      {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return !b.full || hasherGone; });
        if (hasherGone) return;
      }
      const std::int64_t step = std::min(kAheadChunk, length - done);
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
  Sha256 hasher;  // made before the reader starts: it may fail
  std::thread reader;
  try {
    reader = std::thread(read);
  } catch (const std::system_error&) {
    return hashOpenFileRange(files, number, offset, length);  // no thread to be had
  } catch (const std::bad_alloc&) {
    return hashOpenFileRange(files, number, offset, length);
  }
  // Whatever ends this pass (the hasher's own failure included), the reader is told to go and
  // is waited for: a thread left running would read into buffers that are gone, and one
  // destroyed unjoined ends the process.
  struct EndReader {
    EndReader(std::thread& r, std::mutex& l, std::condition_variable& c, bool& gone)
        : reader(r), lock(l), changed(c), hasherGone(gone) {}
    std::thread& reader;
    std::mutex& lock;
    std::condition_variable& changed;
    bool& hasherGone;
    ~EndReader() {
      {
        std::lock_guard held(lock);
        hasherGone = true;
      }
      changed.notify_all();
      reader.join();
    }
  };
  std::optional<EndReader> endReader(std::in_place, reader, lock, changed, hasherGone);
  std::exception_ptr met;
  for (std::int64_t done = 0, i = 0; done < length; ++i) {
    Buffer& b = buffers[i % kBuffers];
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
  endReader.reset();
  if (met) std::rethrow_exception(met);
  return hasher.finish();  // of no use when stopped early
}

Digest hashFile(const std::string& path) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  return hashOpenFileRange(*files, file.number(), 0, file.length());
}

}  // namespace integrity

}  // namespace tesselon
