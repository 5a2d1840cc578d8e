// The recovery file writer: plans the volumes, hashes and encodes the files, writes the packets.
#include "recovery/par2_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "recovery/gf16.h"
#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::size_t kReadChunk = 1024 * 1024;
constexpr std::uint32_t kMaxRecoverySlices = 65535;
constexpr std::int64_t kRecoveryHeader = kPacketHeaderSize + 4;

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

// The recovery slices of one window of the slice, summed over batches of input slices: each
// slice's window is gathered into a slot (zeros where the slice ends early) and every full batch
// goes through one gf16::multiplyAddMany on all cores. Slices come one after another: a slice's
// bytes all arrive before the next slice's.
class BatchEncoder {
 public:
  BatchEncoder(std::span<const std::uint32_t> exponents, std::int64_t windowBegin,
               std::int64_t windowLength, std::size_t batch)
      : exponents_(exponents),
        begin_(windowBegin),
        length_(static_cast<std::size_t>(windowLength)),
        batch_(batch),
        slots_(batch * length_),
        recovery_(exponents.size() * length_) {}

  // The slot of input slice `sliceIndex`, zeroed: the bytes of the window go at their offset
  // less the window's beginning. A batch that is full goes through the product first.
  std::span<std::byte> open(std::int64_t sliceIndex) {
    if (indices_.size() == batch_) flush();
    indices_.push_back(sliceIndex);
    const std::span<std::byte> slot =
        std::span(slots_).subspan((indices_.size() - 1) * length_, length_);
    std::fill(slot.begin(), slot.end(), std::byte{0});
    return slot;
  }

  // Adds `bytes`, found at `offset` within input slice `sliceIndex`; what lies outside the
  // window is ignored.
  void add(std::int64_t sliceIndex, std::int64_t offset, std::span<const std::byte> bytes) {
    const std::int64_t from = std::max(offset, begin_);
    const std::int64_t to = std::min(offset + static_cast<std::int64_t>(bytes.size()),
                                     begin_ + static_cast<std::int64_t>(length_));
    if (from >= to) return;
    if (indices_.empty() || indices_.back() != sliceIndex) open(sliceIndex);
    std::byte* slot = slots_.data() + (indices_.size() - 1) * length_;
    std::copy_n(bytes.data() + (from - offset), to - from, slot + (from - begin_));
  }

  // The window of recovery slice `k`, complete once every slice was added.
  std::span<const std::byte> recovery(std::size_t k) {
    flush();
    return std::span(recovery_).subspan(k * length_, length_);
  }

 private:
  void flush() {
    if (indices_.empty()) return;
    const std::size_t columns = indices_.size();
    std::vector<std::uint16_t> factors(exponents_.size() * columns);
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint64_t log = gf16::log(inputConstant(indices_[c]));
      for (std::size_t r = 0; r < exponents_.size(); ++r) {
        factors[r * columns + c] =
            gf16::exp(static_cast<std::uint32_t>(log * exponents_[r] % 65535));
      }
    }
    std::vector<std::span<const std::byte>> sources;
    for (std::size_t c = 0; c < columns; ++c) {
      sources.push_back(std::span<const std::byte>(slots_).subspan(c * length_, length_));
    }
    std::vector<std::span<std::byte>> destinations;
    for (std::size_t r = 0; r < exponents_.size(); ++r) {
      destinations.push_back(std::span(recovery_).subspan(r * length_, length_));
    }
    gf16::multiplyAddMany(factors, sources, destinations, 0);
    indices_.clear();
  }

  std::span<const std::uint32_t> exponents_;
  std::int64_t begin_;
  std::size_t length_;
  std::size_t batch_;
  std::vector<std::byte> slots_;
  std::vector<std::byte> recovery_;
  std::vector<std::int64_t> indices_;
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
                                    std::uint32_t fileCount, VolumeScheme scheme) {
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
  std::uint32_t exponent = 0;
  if (scheme == VolumeScheme::kUniform) {
    const std::uint32_t base = recoveryCount / fileCount;
    const std::uint32_t remainder = recoveryCount % fileCount;
    for (std::uint32_t n = 0; n < fileCount; ++n) {
      volumes[n].firstExponent = exponent;
      volumes[n].count = n < remainder ? base + 1 : base;
      exponent += volumes[n].count;
    }
  } else {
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

WrittenRecovery writeRecoveryFiles(std::string_view baseName, std::span<const InputFile> files,
                                   std::int64_t sliceSize, const WriteOptions& options,
                                   RecoveryFileSink& sink) {
  WrittenRecovery written;
  written.indexName = std::string(baseName) + ".par2";
  written.volumes = planVolumes(baseName, options.recoveryCount, options.fileCount, options.scheme);

  // Every file hashed first, several at once where the caller allows: the order of the slices
  // hangs on the file IDs.
  std::vector<SetFile> hashed = hashFiles(files, sliceSize, options.readThreads);
  written.set = makeSet(hashed, sliceSize);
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
  // The budget holds the recovery windows and one batch of input windows.
  const std::size_t batch =
      static_cast<std::size_t>(std::clamp<std::int64_t>(layout.sliceCount, 1, kMostBatched));
  const std::int64_t count = static_cast<std::int64_t>(options.recoveryCount + batch);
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

  for (std::int64_t begin = 0; begin < sliceSize; begin += window) {
    const std::int64_t length = std::min(window, sliceSize - begin);
    BatchEncoder encoder(exponents, begin, length, batch);
    // A batch's windows are read together, side by side where the readers allow, into the
    // slots the encoder hands out; the encoder multiplies a batch once the next one begins.
    struct Read {
      std::size_t file;
      std::int64_t from;
      std::span<std::byte> slot;
    };
    std::vector<Read> reads;
    auto readBatch = [&] {
      runShared(reads.size(), options.readThreads, [&](std::size_t n) {
        readAll(files[reads[n].file], reads[n].from, reads[n].slot);
      });
      reads.clear();
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      const InputFile& file = files[i];
      for (std::int64_t s = 0; s < slicesOf(file.length, sliceSize); ++s) {
        const std::int64_t from = s * sliceSize + begin;
        const std::int64_t to = std::min(from + length, file.length);
        if (from >= to) continue;
        if (reads.size() == batch) readBatch();
        // The slot's bytes past the file's end stay zeros.
        reads.push_back(
            {i, from,
             encoder.open(firstSliceOf[i] + s).first(static_cast<std::size_t>(to - from))});
      }
    }
    readBatch();
    for (std::size_t k = 0; k < exponents.size(); ++k) {
      const std::span<const std::byte> data = encoder.recovery(k);
      headers[k].add(data);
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
