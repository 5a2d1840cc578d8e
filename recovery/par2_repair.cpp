// Checking a set's files slice by slice and rebuilding the lost slices with the decoder.
#include "recovery/par2_repair.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::int64_t kReadChunk = 1024 * 1024;

// The file of the set that holds input slice `slice`.
std::size_t fileOfSlice(const Par2Set& set, std::int64_t slice) {
  const auto after =
      std::upper_bound(set.files.begin(), set.files.end(), slice,
                       [](std::int64_t s, const SetFile& f) { return s < f.firstSlice; });
  return static_cast<std::size_t>(after - set.files.begin()) - 1;
}

// The bytes of slice `s` of `file` that the file holds (the rest is padding).
std::int64_t realBytes(const SetFile& file, std::int64_t s, std::int64_t sliceSize) {
  return std::min(sliceSize, file.length - s * sliceSize);
}

// Less than this to read is checked on one thread sooner than others start.
constexpr std::int64_t kSmallestSharedCheck = 16 * 1024 * 1024;
// The chunks read and not yet hashed at most (the memory of a shared check), and the slices begun
// and not yet judged.
constexpr std::size_t kMostChunks = 64;
constexpr std::size_t kMostSlices = 2 * kMostChunks;

// The checksums of one slice as its bytes arrive.
class SliceHash {
 public:
  void add(std::span<const std::byte> bytes) {
    md5_.update(bytes);
    crc_ = crc32Update(crc_, bytes);
  }

  // Whether the bytes added, then `padding` zeros, are the slice `expected`. The CRC, which pads
  // in no time, is compared first, so that only a slice that matches it costs its padding's MD5.
  bool matches(std::int64_t padding, const SliceChecksum& expected) {
    if (crc32Zeros(crc_, padding) != expected.crc32) return false;
    md5_.updateZeros(padding);
    return md5_.finish() == expected.md5;
  }

 private:
  Md5 md5_;
  std::uint32_t crc_ = 0;
};

// Threads that hash the slices that the calling thread reads, each taking whole slices in turn
// (MD5 runs front to back within a slice). The calling thread alone reads; at most kMostChunks
// chunks are read and not yet hashed, whatever the slice size. A hasher's failure is rethrown to
// the reader; the destructor stops and joins every thread, so that a reader's failure leaves
// nothing running.
class SliceHashers {
 public:
  // Starts up to `count` threads (those that can start) to judge slices numbered below `slices`.
  SliceHashers(unsigned count, std::size_t slices) : mismatched_(slices, 0) {
    spare_.reserve(kMostChunks);
    workers_.reserve(count);
    for (unsigned t = 0; t < count; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the threads that could start share the work
      }
    }
  }
  ~SliceHashers() { stop(); }
  SliceHashers(const SliceHashers&) = delete;
  SliceHashers& operator=(const SliceHashers&) = delete;

  bool running() const { return !workers_.empty(); }

  // Begins slice `number`, whose chunks follow through buffer and add until end.
  void begin(std::size_t number, std::int64_t padding, const SliceChecksum& expected) {
    std::unique_lock<std::mutex> lock(lock_);
    freed_.wait(lock, [&] { return failure_ || live_ < kMostSlices; });
    if (failure_) std::rethrow_exception(failure_);
    current_ = std::make_shared<Slice>();
    current_->number = number;
    current_->padding = padding;
    current_->expected = expected;
    pending_.push_back(current_);
    ++live_;
    ready_.notify_one();
  }

  // A buffer of `size` bytes (at most kReadChunk) for the next chunk, once one is free.
  std::vector<std::byte> buffer(std::size_t size) {
    std::unique_lock<std::mutex> lock(lock_);
    freed_.wait(lock, [&] { return failure_ || !spare_.empty() || made_ < kMostChunks; });
    if (failure_) std::rethrow_exception(failure_);
    std::vector<std::byte> chunk;
    if (spare_.empty()) {
      ++made_;
    } else {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    chunk.resize(size);
    return chunk;
  }

  // The next chunk of the slice begun last, filled.
  void add(std::vector<std::byte> chunk) {
    const std::lock_guard<std::mutex> lock(lock_);
    current_->chunks.push_back(std::move(chunk));
    arrived_.notify_all();
  }

  // The slice begun last has had all its chunks.
  void end() {
    const std::lock_guard<std::mutex> lock(lock_);
    current_->complete = true;
    current_.reset();
    arrived_.notify_all();
  }

  // Waits for every slice's verdict: for each slice number, whether it was judged and did not
  // match. Rethrows a hasher's failure.
  std::vector<char> finish() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      closing_ = true;
      ready_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(mismatched_);
  }

 private:
  struct Slice {
    std::size_t number = 0;
    std::int64_t padding = 0;
    SliceChecksum expected;
    std::deque<std::vector<std::byte>> chunks;  // read, not yet hashed
    bool complete = false;
  };

  void stop() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      stopping_ = true;
      ready_.notify_all();
      arrived_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  void work() {
    try {
      for (;;) {
        std::shared_ptr<Slice> slice;
        {
          std::unique_lock<std::mutex> lock(lock_);
          ready_.wait(lock, [&] { return stopping_ || closing_ || !pending_.empty(); });
          if (stopping_ || pending_.empty()) return;
          slice = std::move(pending_.front());
          pending_.pop_front();
        }
        SliceHash hash;
        for (;;) {
          std::vector<std::byte> chunk;
          {
            std::unique_lock<std::mutex> lock(lock_);
            arrived_.wait(lock,
                          [&] { return stopping_ || !slice->chunks.empty() || slice->complete; });
            if (stopping_) return;
            if (slice->chunks.empty()) break;
            chunk = std::move(slice->chunks.front());
            slice->chunks.pop_front();
          }
          hash.add(chunk);
          const std::lock_guard<std::mutex> lock(lock_);
          spare_.push_back(std::move(chunk));
          freed_.notify_one();
        }
        const bool matches = hash.matches(slice->padding, slice->expected);
        const std::lock_guard<std::mutex> lock(lock_);
        mismatched_[slice->number] = matches ? 0 : 1;
        --live_;
        freed_.notify_one();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(lock_);
      if (!failure_) failure_ = std::current_exception();
      stopping_ = true;
      ready_.notify_all();
      arrived_.notify_all();
      freed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;    // a slice to take, or the end
  std::condition_variable arrived_;  // a chunk or a slice's end, for the hasher that has it
  std::condition_variable freed_;    // a buffer or a slice done, for the reader
  std::deque<std::shared_ptr<Slice>> pending_;  // begun, not yet taken
  std::shared_ptr<Slice> current_;              // the one being read
  std::vector<std::vector<std::byte>> spare_;
  std::size_t made_ = 0;  // buffers handed out, spare or not
  std::size_t live_ = 0;  // slices begun and not yet judged
  bool closing_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<char> mismatched_;
  std::vector<std::thread> workers_;
};

}  // namespace

SetCheck checkSet(const Par2Set& set, RepairFiles& files, unsigned threads) {
  if (threads == 0) {
    std::int64_t bytes = 0;
    for (const SetFile& file : set.files) {
      if (bytes >= kSmallestSharedCheck) break;
      bytes += std::clamp<std::int64_t>(file.length, 0, kSmallestSharedCheck);
    }
    threads = bytes < kSmallestSharedCheck ? 1 : std::max(1u, std::thread::hardware_concurrency());
  }
  std::size_t slices = 0;
  for (const SetFile& file : set.files) slices += file.slices.size();
  // The calling thread reads and the others hash, no more of them than there are slices.
  std::unique_ptr<SliceHashers> shared;
  if (threads > 1 && slices > 0) {
    shared = std::make_unique<SliceHashers>(
        static_cast<unsigned>(std::min<std::size_t>(threads - 1, slices)), slices);
    if (!shared->running()) shared.reset();
  }
  // Each slice in the order of the files, by its number there: lost or not.
  std::vector<char> lost(slices, 0);
  std::vector<bool> lengthRight;
  std::vector<std::byte> buffer;
  std::size_t number = 0;
  for (const SetFile& file : set.files) {
    if (!file.slicesKnown) {
      throw Par2Error("the slice checksums of \"" + file.name + "\" are missing");
    }
    const std::optional<std::int64_t> size = files.sizeOf(file.name);
    lengthRight.push_back(size.has_value() && *size == file.length);
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(file.slices.size()); ++s, ++number) {
      const std::int64_t real = realBytes(file, s, set.sliceSize);
      const SliceChecksum& expected = file.slices[static_cast<std::size_t>(s)];
      if (!size.has_value() || *size < s * set.sliceSize + real) {
        lost[number] = 1;
        continue;
      }
      // Read in chunks, the padding added without a buffer: a hostile slice size allocates
      // nothing.
      if (shared) {
        shared->begin(number, set.sliceSize - real, expected);
        for (std::int64_t at = 0; at < real;) {
          const auto length = static_cast<std::size_t>(std::min(kReadChunk, real - at));
          std::vector<std::byte> chunk = shared->buffer(length);
          files.read(file.name, s * set.sliceSize + at, chunk);
          shared->add(std::move(chunk));
          at += static_cast<std::int64_t>(length);
        }
        shared->end();
      } else {
        SliceHash hash;
        for (std::int64_t at = 0; at < real;) {
          buffer.resize(static_cast<std::size_t>(std::min(kReadChunk, real - at)));
          files.read(file.name, s * set.sliceSize + at, buffer);
          hash.add(buffer);
          at += static_cast<std::int64_t>(buffer.size());
        }
        if (!hash.matches(set.sliceSize - real, expected)) lost[number] = 1;
      }
    }
  }
  if (shared) {
    const std::vector<char> mismatched = shared->finish();
    for (std::size_t n = 0; n < slices; ++n) lost[n] |= mismatched[n];
  }
  SetCheck check;
  number = 0;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    const SetFile& file = set.files[f];
    bool sound = lengthRight[f];
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(file.slices.size()); ++s, ++number) {
      if (lost[number] == 0) continue;
      check.lostSlices.push_back(file.firstSlice + s);
      sound = false;
    }
    check.fileSound.push_back(sound);
  }
  return check;
}

namespace {

std::vector<std::string> rebuildSlices(const ReadSet& read, const SetCheck& check,
                                       std::span<const ByteSource* const> sources,
                                       RepairFiles& files, std::int64_t upTo, unsigned threads) {
  const Par2Set& set = read.set;
  std::vector<std::string> rebuilt;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (check.fileSound.at(f)) continue;
    if (const auto reason = unsafeNameReason(set.files[f].name)) {
      throw Par2Error("a file of the set cannot be rebuilt: " + *reason);
    }
    rebuilt.push_back(set.files[f].name);
  }
  if (check.lostSlices.size() > read.recoverySlices.size()) {
    throw Par2Error(std::to_string(check.lostSlices.size()) + " slices are lost and there are " +
                    std::to_string(read.recoverySlices.size()) + " recovery slices");
  }
  std::vector<std::uint32_t> exponents;
  for (const FoundRecoverySlice& r : read.recoverySlices) exponents.push_back(r.exponent);
  const Decoder decoder(set.sliceSize, set.sliceCount, check.lostSlices, exponents);

  std::vector<bool> lost(static_cast<std::size_t>(set.sliceCount));
  for (std::int64_t s : check.lostSlices) lost[static_cast<std::size_t>(s)] = true;
  // The sound slices of the files to rebuild go over as they are.
  std::vector<std::byte> buffer;
  for (std::size_t f = 0; f < set.files.size() && upTo == 0; ++f) {
    if (check.fileSound[f]) continue;
    const SetFile& file = set.files[f];
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(file.slices.size()); ++s) {
      if (lost[static_cast<std::size_t>(file.firstSlice + s)]) continue;
      const std::int64_t real = realBytes(file, s, set.sliceSize);
      for (std::int64_t at = 0; at < real;) {
        buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, real - at)));
        files.read(file.name, s * set.sliceSize + at, buffer);
        files.writeRebuilt(file.name, s * set.sliceSize + at, buffer);
        at += static_cast<std::int64_t>(buffer.size());
      }
    }
  }
  Decoder::Io io;
  io.readInput = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
    const SetFile& file = set.files[fileOfSlice(set, slice)];
    const std::int64_t at = (slice - file.firstSlice) * set.sliceSize + offset;
    const auto real = static_cast<std::size_t>(
        std::clamp<std::int64_t>(file.length - at, 0, static_cast<std::int64_t>(out.size())));
    if (real > 0) files.read(file.name, at, out.first(real));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(real), out.end(), std::byte{0});
  };
  io.readInputs = [&](std::span<const std::int64_t> slices, std::int64_t offset,
                      std::span<const std::span<std::byte>> outs) {
    std::vector<FileRead> reads;
    for (std::size_t k = 0; k < slices.size(); ++k) {
      const SetFile& file = set.files[fileOfSlice(set, slices[k])];
      const std::int64_t at = (slices[k] - file.firstSlice) * set.sliceSize + offset;
      const auto real = static_cast<std::size_t>(
          std::clamp<std::int64_t>(file.length - at, 0, static_cast<std::int64_t>(outs[k].size())));
      if (real > 0) reads.push_back({&file.name, at, outs[k].first(real)});
      std::fill(outs[k].begin() + static_cast<std::ptrdiff_t>(real), outs[k].end(), std::byte{0});
    }
    files.readEach(reads);
  };
  io.readRecovery = [&](std::size_t index, std::int64_t offset, std::span<std::byte> out) {
    const FoundRecoverySlice& slice = read.recoverySlices[index];
    sources[slice.source]->readAt(slice.dataOffset + offset, out);
  };
  io.writeMissing = [&](std::int64_t slice, std::int64_t offset, std::span<const std::byte> bytes) {
    const SetFile& file = set.files[fileOfSlice(set, slice)];
    const std::int64_t at = (slice - file.firstSlice) * set.sliceSize + offset;
    const auto real = static_cast<std::size_t>(
        std::clamp<std::int64_t>(file.length - at, 0, static_cast<std::int64_t>(bytes.size())));
    if (real > 0) files.writeRebuilt(file.name, at, bytes.first(real));
  };
  decoder.run(io, 64 * 1024 * 1024, threads, upTo);
  return rebuilt;
}

}  // namespace

std::vector<std::string> repairSet(const ReadSet& read, const SetCheck& check,
                                   std::span<const ByteSource* const> sources, RepairFiles& files,
                                   unsigned threads) {
  return rebuildSlices(read, check, sources, files, 0, threads);
}

std::vector<std::string> repairHeads(const ReadSet& read, const SetCheck& check,
                                     std::span<const ByteSource* const> sources, RepairFiles& files,
                                     std::int64_t upTo, unsigned threads) {
  return rebuildSlices(read, check, sources, files, std::max<std::int64_t>(upTo, 1), threads);
}

}  // namespace recovery

}  // namespace tesselon
