// The recovery file writer: plans the volumes, hashes and encodes the files, writes the packets.
#include "recovery/par2_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "recovery/gf16.h"
#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::size_t kReadChunk = 1024 * 1024;
constexpr std::uint32_t kMaxRecoverySlices = 65535;
constexpr std::int64_t kRecoveryHeader = kRecoverySliceOverhead;
static_assert(kRecoverySliceOverhead == kPacketHeaderSize + 4);

int digitsOf(std::uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

void readAll(const InputFile& file, std::int64_t offset, std::span<std::byte> out) {
  if (!out.empty()) file.read(offset, out);
}

// The most input slices gathered for one many-to-many product: each of their blocks is read
// once for every recovery slice, and the product keeps them in the processor's caches.
constexpr std::size_t kMostBatched = 64;

// Two sets of `batch` slots of `window` bytes: a batch of input windows is read into one set
// while the one before, in the other, is multiplied.
// The slots are left unset: each is filled whole (bytes read, then zeros) before it is used, so
// that their pages are first touched by the readers, side by side, not zeroed on one thread.
class BatchBuffers {
 public:
  BatchBuffers(std::size_t batch, std::size_t window)
      : batch_(batch),
        window_(window),
        bytes_(std::make_unique_for_overwrite<std::byte[]>(2 * batch * window)) {}
  // Slot `n` of set `set`, its first `length` bytes (length <= window).
  std::span<std::byte> slot(std::size_t set, std::size_t n, std::size_t length) {
    return {bytes_.get() + (set * batch_ + n) * window_, length};
  }

 private:
  std::size_t batch_;
  std::size_t window_;
  std::unique_ptr<std::byte[]> bytes_;
};

// Runs `job` on a thread of its own from construction to finish() (when `onThread`), or within
// finish() (otherwise, and where no thread can be started). finish() rethrows what the job threw;
// the destructor waits for it (when an exception leaves the scope before finish()) and drops its
// failure.
class Overlapped {
 public:
  Overlapped(std::function<void()> job, bool onThread) : job_(std::move(job)) {
    if (!job_ || !onThread) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Run in finish(), one after the other.
    }
  }
  ~Overlapped() {
    if (thread_.joinable()) thread_.join();
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (job_) {
      run();
    }
    job_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void run() {
    try {
      job_();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::function<void()> job_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs `job(0)` to `job(count - 1)` on up to `threads` threads (0: one per core), the calling
// one among them; the first failure is rethrown once every thread has stopped, and stops the
// jobs not yet begun.
void runShared(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (threads == 1) {
    for (std::size_t n = 0; n < count; ++n) job(n);
    return;
  }
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> stop = false;
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    try {
      for (std::size_t n = next++; n < count && !stop; n = next++) job(n);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that could start share the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// The hashes of every file, each read once front to back; up to `threads` files at once (0: one
// per core), the first failure rethrown once every thread has stopped.
std::vector<SetFile> hashFiles(std::span<const InputFile> files, std::int64_t sliceSize,
                               unsigned threads) {
  std::vector<SetFile> hashed(files.size());
  runShared(files.size(), threads, [&](std::size_t i) {
    const InputFile& file = files[i];
    FileHasher hasher(sliceSize);
    std::vector<std::byte> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, file.length)));
    for (std::int64_t at = 0; at < file.length;) {
      const auto part =
          static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, file.length - at));
      const std::span<std::byte> chunk = std::span(buffer).first(part);
      readAll(file, at, chunk);
      hasher.add(chunk);
      at += static_cast<std::int64_t>(part);
    }
    hashed[i] = hasher.finish(file.name);
  });
  return hashed;
}

}  // namespace

std::vector<VolumeFile> planVolumes(std::string_view baseName, std::uint32_t recoveryCount,
                                    std::uint32_t fileCount, VolumeScheme scheme,
                                    std::uint32_t mostPerFile) {
  if (recoveryCount > kMaxRecoverySlices) {
    throw Par2Error("at most " + std::to_string(kMaxRecoverySlices) + " recovery slices");
  }
  if (recoveryCount == 0) return {};
  if (fileCount == 0) {
    for (std::uint32_t left = recoveryCount; left > 0; left >>= 1) ++fileCount;
  }
  if (fileCount > recoveryCount) {
    throw Par2Error(std::to_string(fileCount) + " recovery files for " +
                    std::to_string(recoveryCount) + " recovery slices");
  }
  std::vector<VolumeFile> volumes(fileCount);
  if (mostPerFile > 0) {
    // The scheme's counts, cut to the bound; each cut volume gives its surplus to volumes of the
    // bound's size that follow it.
    std::vector<VolumeFile> bounded;
    std::uint32_t exponent = 0;
    for (const VolumeFile& v : planVolumes({}, recoveryCount, fileCount, scheme)) {
      for (std::uint32_t left = v.count; left > 0;) {
        const std::uint32_t count = std::min(left, mostPerFile);
        bounded.push_back({{}, exponent, count});
        exponent += count;
        left -= count;
      }
    }
    volumes = std::move(bounded);
  } else if (scheme == VolumeScheme::kUniform) {
    std::uint32_t exponent = 0;
    const std::uint32_t base = recoveryCount / fileCount;
    const std::uint32_t remainder = recoveryCount % fileCount;
    for (std::uint32_t n = 0; n < fileCount; ++n) {
      volumes[n].firstExponent = exponent;
      volumes[n].count = n < remainder ? base + 1 : base;
      exponent += volumes[n].count;
    }
  } else {
    std::uint32_t exponent = 0;
    // The smallest first volume whose doublings hold every slice.
    std::uint64_t low = 1;
    std::uint64_t most =
        (fileCount >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << fileCount) - 1);
    while (most < recoveryCount) {
      low <<= 1;
      most <<= 1;
    }
    std::uint32_t left = recoveryCount;
    for (std::uint32_t n = 0; n < fileCount; ++n) {
      const auto number = static_cast<std::uint32_t>(std::min<std::uint64_t>(low, left));
      volumes[n].firstExponent = exponent;
      volumes[n].count = number;
      exponent += number;
      left -= number;
      low = std::min<std::uint64_t>(low << 1, kMaxRecoverySlices);
    }
  }
  std::uint32_t mostCount = 0;
  for (const VolumeFile& v : volumes) mostCount = std::max(mostCount, v.count);
  // par2cmdline counts the exponent one past the last among the ones it pads to.
  const int lowDigits = digitsOf(recoveryCount);
  const int countDigits = digitsOf(mostCount);
  for (VolumeFile& v : volumes) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, ".vol%0*u+%0*u.par2", lowDigits, v.firstExponent,
                  countDigits, v.count);
    v.name = std::string(baseName) + numbers;
  }
  return volumes;
}

std::int64_t descriptionBytes(const Par2Set& set, const std::string& creator) {
  std::int64_t bytes = 0;
  for (const std::vector<std::byte>& packet : set.criticalPackets()) {
    bytes += static_cast<std::int64_t>(packet.size());
  }
  return bytes + static_cast<std::int64_t>(
                     encodePacket(set.setId, PacketType::kCreator, creatorBody({creator})).size());
}

std::int64_t descriptionBytes(std::span<const std::pair<std::string, std::int64_t>> files,
                              std::int64_t sliceSize, const std::string& creator) {
  std::vector<SetFile> described;
  for (const auto& [name, length] : files) {
    SetFile f;
    f.name = name;
    f.length = length;
    f.fileId = fileIdOf(f.hash16k, length, name);
    f.slices.resize(static_cast<std::size_t>(slicesOf(length, sliceSize)));
    described.push_back(std::move(f));
  }
  return descriptionBytes(makeSet(std::move(described), sliceSize), creator);
}

std::uint32_t mostSlicesPerVolume(std::int64_t mostFileBytes, std::int64_t sliceSize,
                                  std::int64_t description) {
  const std::int64_t room = mostFileBytes - description;
  if (room <= 0 || sliceSize <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(room / (kRecoveryHeader + sliceSize), kMaxRecoverySlices));
}

WrittenRecovery writeRecoveryFiles(std::string_view baseName, std::span<const InputFile> files,
                                   std::int64_t sliceSize, const WriteOptions& options,
                                   RecoveryFileSink& sink) {
  // The volumes are planned first: a count they cannot hold is refused before any file is read.
  planVolumes(baseName, options.recoveryCount, options.fileCount, options.scheme);
  // Every file hashed first, several at once where the caller allows: the order of the slices
  // hangs on the file IDs.
  const std::vector<SetFile> hashed = hashFiles(files, sliceSize, options.readThreads);
  return writeRecoveryFiles(baseName, files, hashed, sliceSize, options, sink);
}

WrittenRecovery writeRecoveryFiles(std::string_view baseName, std::span<const InputFile> files,
                                   std::span<const SetFile> hashed, std::int64_t sliceSize,
                                   const WriteOptions& options, RecoveryFileSink& sink) {
  if (hashed.size() != files.size()) throw Par2Error("the hashes do not match the files");
  WrittenRecovery written;
  written.indexName = std::string(baseName) + ".par2";
  written.set = makeSet(std::vector<SetFile>(hashed.begin(), hashed.end()), sliceSize);
  // Within a limit on each file's size, the volumes hold as many slices as fit beside the
  // description; a set that cannot keep to it is refused before anything is written.
  std::uint32_t mostPerFile = 0;
  if (options.mostFileBytes > 0 && options.recoveryCount > 0) {
    const std::int64_t description = descriptionBytes(written.set, options.creator);
    mostPerFile = mostSlicesPerVolume(options.mostFileBytes, sliceSize, description);
    if (mostPerFile == 0) {
      throw Par2Error("a recovery file of one slice takes " +
                      std::to_string(kRecoveryHeader + sliceSize + description) +
                      " bytes, more than the " + std::to_string(options.mostFileBytes) +
                      " bytes a file may hold");
    }
  }
  written.volumes =
      planVolumes(baseName, options.recoveryCount, options.fileCount, options.scheme, mostPerFile);

  const Par2Set& layout = written.set;
  // Where each input lands in the set's order.
  std::vector<std::int64_t> firstSliceOf(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Md5Hash id = fileIdOf(hashed[i].hash16k, files[i].length, files[i].name);
    for (const SetFile& f : layout.files) {
      if (f.fileId == id) firstSliceOf[i] = f.firstSlice;
    }
  }

  std::vector<std::uint32_t> exponents(options.recoveryCount);
  for (std::uint32_t e = 0; e < options.recoveryCount; ++e) exponents[e] = e;
  // The budget holds the recovery windows and two batches of input windows: one read while the
  // other is multiplied.
  const std::size_t batch =
      static_cast<std::size_t>(std::clamp<std::int64_t>(layout.sliceCount, 1, kMostBatched));
  const std::int64_t count = static_cast<std::int64_t>(options.recoveryCount + 2 * batch);
  std::int64_t window = static_cast<std::int64_t>(options.memoryBudget) / count;
  window = std::clamp<std::int64_t>(window - window % 4, 4, sliceSize);

  // Each recovery slice's place: its volume, and its packet's offset there.
  std::vector<std::pair<std::string, std::int64_t>> places;
  for (const VolumeFile& v : written.volumes) {
    for (std::uint32_t n = 0; n < v.count; ++n) {
      places.emplace_back(v.name, static_cast<std::int64_t>(n) * (kRecoveryHeader + sliceSize));
    }
  }
  std::vector<RecoverySliceHeaderBuilder> headers;
  for (std::uint32_t e : exponents) headers.emplace_back(layout.setId, e);

  // Each window's part of every input slice, in the set's order of files.
  struct Read {
    std::size_t file;
    std::int64_t from;
    std::int64_t sliceIndex;
  };
  auto readsAt = [&](std::int64_t begin) {
    std::vector<Read> list;
    for (std::size_t i = 0; i < files.size(); ++i) {
      for (std::int64_t s = 0; s < slicesOf(files[i].length, sliceSize); ++s) {
        const std::int64_t from = s * sliceSize + begin;
        if (from < files[i].length) list.push_back({i, from, firstSliceOf[i] + s});
      }
    }
    return list;
  };
  constexpr unsigned kMostOverlappedReaders = 4;
  const unsigned readers = options.readThreads == 0 ? kMostOverlappedReaders : options.readThreads;
  const bool overlap = options.readThreads != 1;
  BatchBuffers buffers(batch, static_cast<std::size_t>(window));
  std::vector<std::byte> recovery(exponents.size() * static_cast<std::size_t>(window));
  // Reads batch `j` of `reads` (window bytes `length`) into slot set `set`.
  auto readBatch = [&](const std::vector<Read>& reads, std::size_t j, std::size_t set,
                       std::size_t length) {
    const std::size_t first = j * batch;
    const std::size_t size = std::min(batch, reads.size() - first);
    runShared(size, readers, [&](std::size_t n) {
      const Read& r = reads[first + n];
      const std::span<std::byte> slot = buffers.slot(set, n, length);
      const auto bytes = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(length), files[r.file].length - r.from));
      // The slot's bytes past the file's end stay zeros.
      std::fill(slot.begin() + static_cast<std::ptrdiff_t>(bytes), slot.end(), std::byte{0});
      readAll(files[r.file], r.from, slot.first(bytes));
    });
  };
  auto multiplyBatch = [&](const std::vector<Read>& reads, std::size_t j, std::size_t set,
                           std::size_t length) {
    const std::size_t first = j * batch;
    const std::size_t size = std::min(batch, reads.size() - first);
    std::vector<std::uint16_t> factors(exponents.size() * size);
    std::vector<std::span<const std::byte>> sources;
    for (std::size_t c = 0; c < size; ++c) {
      const std::uint64_t log = gf16::log(inputConstant(reads[first + c].sliceIndex));
      for (std::size_t r = 0; r < exponents.size(); ++r) {
        factors[r * size + c] = gf16::exp(static_cast<std::uint32_t>(log * exponents[r] % 65535));
      }
      sources.push_back(buffers.slot(set, c, length));
    }
    std::vector<std::span<std::byte>> destinations;
    for (std::size_t r = 0; r < exponents.size(); ++r) {
      destinations.push_back(std::span(recovery).subspan(r * length, length));
    }
    gf16::multiplyAddMany(factors, sources, destinations, 0);
  };
  auto lengthAt = [&](std::int64_t begin) {
    return static_cast<std::size_t>(std::min(window, sliceSize - begin));
  };

  // The batches follow one another across the windows, each read on a few helper threads while
  // the one before is multiplied on every core; the first batch of a window is read while the
  // window before is hashed. No read runs while the sink writes.
  std::vector<Read> windowReads[2];
  windowReads[0] = readsAt(0);
  std::size_t set = 0;  // the slot set holding the next batch to multiply
  if (!windowReads[0].empty()) readBatch(windowReads[0], 0, set, lengthAt(0));
  for (std::int64_t begin = 0, w = 0; begin < sliceSize; begin += window, ++w) {
    const std::size_t length = lengthAt(begin);
    const std::vector<Read>& reads = windowReads[w % 2];
    std::fill(recovery.begin(), recovery.end(), std::byte{0});
    const std::size_t batches = (reads.size() + batch - 1) / batch;
    for (std::size_t j = 0; j < batches; ++j) {
      Overlapped next(j + 1 < batches ? std::function<void()>(
                                            [&, j] { readBatch(reads, j + 1, set ^ 1, length); })
                                      : std::function<void()>(),
                      overlap);
      multiplyBatch(reads, j, set, length);
      next.finish();
      set ^= 1;
    }
    const std::int64_t nextBegin = begin + window;
    std::vector<Read>& nextReads = windowReads[(w + 1) % 2];
    nextReads.clear();
    if (nextBegin < sliceSize) nextReads = readsAt(nextBegin);
    {
      Overlapped first(!nextReads.empty() ? std::function<void()>([&] {
        readBatch(nextReads, 0, set, lengthAt(nextBegin));
      })
                                          : std::function<void()>(),
                       overlap);
      // Each recovery slice's packet hash takes its window on a core of its own.
      runShared(exponents.size(), 0, [&](std::size_t k) {
        headers[k].add(std::span(recovery).subspan(k * length, length));
      });
      first.finish();
    }
    for (std::size_t k = 0; k < exponents.size(); ++k) {
      const std::span<const std::byte> data = std::span(recovery).subspan(k * length, length);
      sink.writeAt(places[k].first, places[k].second + kRecoveryHeader + begin, data);
    }
  }
  for (std::size_t k = 0; k < exponents.size(); ++k) {
    const auto header = headers[k].header();
    sink.writeAt(places[k].first, places[k].second, header);
  }

  // The description of the set, after the recovery slices of each volume and alone in the index.
  std::vector<std::vector<std::byte>> packets = written.set.criticalPackets();
  packets.push_back(
      encodePacket(written.set.setId, PacketType::kCreator, creatorBody({options.creator})));
  auto writeDescription = [&](const std::string& name, std::int64_t at) {
    for (const std::vector<std::byte>& packet : packets) {
      sink.writeAt(name, at, packet);
      at += static_cast<std::int64_t>(packet.size());
    }
  };
  writeDescription(written.indexName, 0);
  for (const VolumeFile& v : written.volumes) {
    writeDescription(v.name, static_cast<std::int64_t>(v.count) * (kRecoveryHeader + sliceSize));
  }
  return written;
}

}  // namespace recovery

}  // namespace tesselon
