// The many-to-many region product: the work split among threads as a grid of destination rows
// and byte ranges, each share done in cache-sized blocks by the active kernel.
#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "recovery/gf16.h"
#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {

namespace {

// Bytes of each source in one block of the fallback path, and the sources per group: a group's
// blocks (256 KB) stay in a core's second-level cache while every destination takes them.
constexpr std::size_t kBlockBytes = 8192;
constexpr std::size_t kGroupSources = 32;
// Less work than this per thread (in multiplied bytes) costs more to start than it saves.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{4} << 20;
// The shortest byte range worth a thread of its own.
constexpr std::size_t kMinRangeBytes = 4096;
// Byte ranges of threads start on this boundary, a whole number of every kernel's steps.
constexpr std::size_t kRangeAlignment = 64;

struct Share {
  std::size_t firstRow;
  std::size_t rows;
  std::size_t offset;
  std::size_t bytes;
};

// The shares form a grid of row ranges by byte ranges. Each row share prepares every source
// once more (about three quarters of the cost of one row's products over it), and each byte
// share builds the tables of its rows once more (about the cost of kTableCostBytes of one
// product); the grid with the least time per thread, overheads included, wins.
constexpr double kSourceCost = 0.75;
constexpr double kTableCostBytes = 1300;

std::pair<std::size_t, std::size_t> chooseGrid(std::size_t rows, std::size_t bytes,
                                               unsigned threads) {
  const std::size_t mostByteShares = std::max<std::size_t>(1, bytes / kMinRangeBytes);
  std::pair<std::size_t, std::size_t> best{1, 1};
  double bestTime = -1;
  for (std::size_t r = 1; r <= std::min<std::size_t>(rows, threads); ++r) {
    const std::size_t b = std::min<std::size_t>(threads / r, mostByteShares);
    const double cost = static_cast<double>(rows) * static_cast<double>(bytes) +
                        static_cast<double>(r) * static_cast<double>(bytes) * kSourceCost +
                        static_cast<double>(b) * static_cast<double>(rows) * kTableCostBytes;
    const double time = cost / static_cast<double>(r * b);
    if (bestTime < 0 || time < bestTime) {
      bestTime = time;
      best = {r, b};
    }
  }
  return best;
}

}  // namespace

void multiplyAddManyWith(const Kernel& kernel, const std::uint16_t* factors,
                         std::size_t factorStride, std::size_t rows, std::size_t cols,
                         const std::byte* const* sources, std::byte* const* destinations,
                         std::size_t bytes) {
  if (rows == 0 || cols == 0 || bytes == 0) return;
  if (kernel.multiplyAddMany != nullptr) {
    kernel.multiplyAddMany(factors, factorStride, rows, cols, sources, destinations, bytes);
    return;
  }
  for (std::size_t first = 0; first < cols; first += kGroupSources) {
    const std::size_t last = std::min(cols, first + kGroupSources);
    for (std::size_t offset = 0; offset < bytes; offset += kBlockBytes) {
      const std::size_t length = std::min(kBlockBytes, bytes - offset);
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = first; c < last; ++c) {
          kernel.multiplyAdd(factors[r * factorStride + c], sources[c] + offset,
                             destinations[r] + offset, length);
        }
      }
    }
  }
}

std::thread startThread(std::function<void()> work) { return std::thread(std::move(work)); }

void runShares(std::size_t count, const std::function<void(std::size_t)>& run, ThreadStart start) {
  std::vector<std::thread> workers;
  workers.reserve(count);
  std::vector<std::size_t> leftOver;
  leftOver.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      workers.push_back(start([&run, i] { run(i); }));
    } catch (const std::exception&) {
      // No thread (std::system_error) or no memory for one (std::bad_alloc): this thread
      // does the share itself.
      leftOver.push_back(i);
    }
  }
  if (count > 0) run(0);
  for (std::size_t i : leftOver) run(i);
  for (auto& worker : workers) worker.join();
}

void multiplyAddMany(std::span<const std::uint16_t> factors,
                     std::span<const std::span<const std::byte>> sources,
                     std::span<const std::span<std::byte>> destinations, unsigned threads) {
  const std::size_t rows = destinations.size();
  const std::size_t cols = sources.size();
  if (factors.size() != rows * cols) {
    throw std::invalid_argument("multiplyAddMany: one factor per destination and source");
  }
  if (rows == 0 || cols == 0) return;
  const std::size_t bytes = sources[0].size();
  if (bytes % 2 != 0) throw std::invalid_argument("multiplyAddMany: odd region size");
  for (const auto& s : sources) {
    if (s.size() != bytes) throw std::invalid_argument("multiplyAddMany: sizes differ");
  }
  for (const auto& d : destinations) {
    if (d.size() != bytes) throw std::invalid_argument("multiplyAddMany: sizes differ");
  }
  std::vector<const std::byte*> sourcePointers(cols);
  for (std::size_t c = 0; c < cols; ++c) sourcePointers[c] = sources[c].data();
  std::vector<std::byte*> destinationPointers(rows);
  for (std::size_t r = 0; r < rows; ++r) destinationPointers[r] = destinations[r].data();

  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t work = std::uint64_t{rows} * cols * bytes;
  const std::uint64_t worthwhile = std::max<std::uint64_t>(1, work / kBytesPerThread);
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, worthwhile));

  const auto [rowShares, byteShares] = chooseGrid(rows, bytes, threads);
  const std::size_t rangeBytes =
      (bytes / byteShares + kRangeAlignment - 1) / kRangeAlignment * kRangeAlignment;
  std::vector<Share> shares;
  for (std::size_t i = 0; i < rowShares; ++i) {
    const std::size_t firstRow = rows * i / rowShares;
    const std::size_t endRow = rows * (i + 1) / rowShares;
    for (std::size_t offset = 0; offset < bytes; offset += rangeBytes) {
      shares.push_back({firstRow, endRow - firstRow, offset, std::min(rangeBytes, bytes - offset)});
    }
  }

  const Kernel& kernel = activeKernel();
  std::vector<std::exception_ptr> failures(shares.size());
  auto run = [&](std::size_t i) {
    try {
      const Share& share = shares[i];
      std::vector<const std::byte*> src(cols);
      for (std::size_t c = 0; c < cols; ++c) src[c] = sourcePointers[c] + share.offset;
      std::vector<std::byte*> dst(share.rows);
      for (std::size_t r = 0; r < share.rows; ++r) {
        dst[r] = destinationPointers[share.firstRow + r] + share.offset;
      }
      multiplyAddManyWith(kernel, factors.data() + share.firstRow * cols, cols, share.rows, cols,
                          src.data(), dst.data(), share.bytes);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };

  runShares(shares.size(), run, startThread);
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace tesselon::recovery::gf16
