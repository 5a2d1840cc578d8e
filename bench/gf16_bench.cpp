// Speed of the GF(2^16) region product that makes recovery data, in one run: each of our kernels
// on one region, gf-complete's 16-bit region multiply on the same data, the memory floor of a
// plain XOR, and the many-to-many product on one thread and on all cores. Rates are bytes of
// source multiplied per second (Google Benchmark's bytes_per_second).
//
//   tesselon_gf16_bench [--benchmark_filter=REGEX]
//
// Before measuring it checks that gf-complete computes the same products as we do on the same
// little-endian words; it stops if not.
#include <benchmark/benchmark.h>

extern "C" {
#include <gf_complete.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recovery/gf16.h"
#include "recovery/gf16_kernels.h"

using namespace tesselon::recovery;

namespace {

// A buffer of random bytes on a 64-byte boundary, as gf-complete's SIMD paths want.
struct Buffer {
  std::unique_ptr<std::byte[], decltype(&std::free)> data{nullptr, &std::free};
  std::size_t size = 0;

  explicit Buffer(std::size_t bytes, unsigned seed) : size(bytes) {
    data.reset(static_cast<std::byte*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::byte>(random());
  }
  std::byte* get() const { return data.get(); }
};

gf_t& gfComplete() {
  static gf_t gf = [] {
    gf_t g;
    if (!gf_init_easy(&g, 16)) {
      std::fprintf(stderr, "gf_init_easy(16) failed\n");
      std::exit(1);
    }
    return g;
  }();
  return gf;
}

// Our product and gf-complete's over the same bytes, for factors with each bit pattern.
void checkGfCompleteAgrees() {
  const std::size_t bytes = 4096;
  Buffer src(bytes, 1);
  for (std::uint16_t factor : {2, 3, 0x100B, 0x8000, 0xFFFF, 0x1234}) {
    Buffer ours(bytes, 2);
    Buffer theirs(bytes, 2);
    gf16::multiplyAdd(factor, {src.get(), bytes}, {ours.get(), bytes});
    gfComplete().multiply_region.w32(&gfComplete(), src.get(), theirs.get(), factor,
                                     static_cast<int>(bytes), 1);
    if (std::memcmp(ours.get(), theirs.get(), bytes) != 0) {
      std::fprintf(stderr, "gf-complete differs from ours for factor %#x\n", factor);
      std::exit(1);
    }
    if (gfComplete().multiply.w32(&gfComplete(), 0x8000, 2) != 0x100B) {
      std::fprintf(stderr, "gf-complete has another polynomial\n");
      std::exit(1);
    }
  }
  std::printf("gf-complete agrees with our products (polynomial 0x1100B, little-endian words)\n");
}

const std::size_t kSizes[] = {16 << 10, 200 << 10, 64 << 20};

// dst ^= src, the least any region product costs: the product by 1, which is a vector XOR.
void xorFloor(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Buffer src(bytes, 1), dst(bytes, 2);
  for (auto _ : state) {
    gf16::multiplyAdd(1, {src.get(), bytes}, {dst.get(), bytes});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void ourKernel(benchmark::State& state, const gf16::Kernel* kernel) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Buffer src(bytes, 1), dst(bytes, 2);
  std::uint16_t factor = 0x1234;
  for (auto _ : state) {
    kernel->multiplyAdd(factor, src.get(), dst.get(), bytes);
    factor = static_cast<std::uint16_t>(factor * 7 + 3) | 2;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void gfCompleteRegion(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Buffer src(bytes, 1), dst(bytes, 2);
  std::uint16_t factor = 0x1234;
  for (auto _ : state) {
    gfComplete().multiply_region.w32(&gfComplete(), src.get(), dst.get(), factor,
                                     static_cast<int>(bytes), 1);
    factor = static_cast<std::uint16_t>(factor * 7 + 3) | 2;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// rows recovery slices from cols data slices of `bytes` each, on `threads` threads.
void many(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const auto cols = static_cast<std::size_t>(state.range(1));
  const auto bytes = static_cast<std::size_t>(state.range(2));
  const auto threads = static_cast<unsigned>(state.range(3));
  std::vector<Buffer> sources, destinations;
  for (std::size_t c = 0; c < cols; ++c) sources.emplace_back(bytes, static_cast<unsigned>(c));
  for (std::size_t r = 0; r < rows; ++r) destinations.emplace_back(bytes, 1000u + r);
  std::vector<std::span<const std::byte>> src;
  for (const auto& s : sources) src.emplace_back(s.get(), bytes);
  std::vector<std::span<std::byte>> dst;
  for (auto& d : destinations) dst.emplace_back(d.get(), bytes);
  std::vector<std::uint16_t> factors(rows * cols);
  std::mt19937 random(5);
  for (auto& f : factors) f = static_cast<std::uint16_t>(random() | 2);
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    gf16::multiplyAddMany(factors, src, dst, threads);
    benchmark::ClobberMemory();
  }
  const double cpuSeconds = processCpuSeconds() - cpuBefore;
  const double work = static_cast<double>(state.iterations() * rows * cols * bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(work));
  // Bytes per second of processor time of all threads (10^9 bytes): the rate per core, which
  // other programs sharing the machine lower less than the wall-clock rate.
  state.counters["GB_per_cpu_s"] = work / cpuSeconds / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  checkGfCompleteAgrees();
  for (std::size_t bytes : kSizes) {
    benchmark::RegisterBenchmark("xor_floor", xorFloor)->Arg(static_cast<std::int64_t>(bytes));
    for (const gf16::Kernel& kernel : gf16::allKernels()) {
      if (!kernel.supported()) continue;
      benchmark::RegisterBenchmark((std::string("kernel_") + kernel.name).c_str(), ourKernel,
                                   &kernel)
          ->Arg(static_cast<std::int64_t>(bytes));
    }
    benchmark::RegisterBenchmark("gf_complete_w16", gfCompleteRegion)
        ->Arg(static_cast<std::int64_t>(bytes));
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // 250 recovery slices of 200 KB from one data slice at a time (each call streams all 50 MB of
  // recovery slices through memory) and from batches of 64 data slices; a repair of 3 slices;
  // then the whole 1 GB split into 5001 slices at once, 250 GB of products.
  benchmark::RegisterBenchmark("many", many)
      ->Args({250, 1, 200000, 1})
      ->Args({250, 1, 200000, cores})
      ->Args({250, 64, 200000, 1})
      ->Args({250, 64, 200000, cores})
      ->Args({3, 64, 200000, 1})
      ->Args({3, 64, 200000, cores})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("many_1GB_5001x250", many)
      ->Args({250, 5001, 200000, cores})
      ->Iterations(2)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
