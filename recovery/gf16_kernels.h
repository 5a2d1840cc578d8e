// The region-product kernels behind gf16::multiplyAdd, one per instruction set, chosen at run
// time so that the build needs no -march flag. Tests and benchmarks reach each one here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

namespace tesselon::recovery::gf16 {

struct Kernel {
  const char* name;
  // Whether this processor (and its operating system) runs the kernel.
  bool (*supported)();
  // dst ^= factor * src over `bytes` bytes (even) of 16-bit little-endian words; any alignment;
  // src == dst or no overlap.
  void (*multiplyAdd)(std::uint16_t factor, const std::byte* src, std::byte* dst,
                      std::size_t bytes);
  // destinations[r][i] ^= sum over c of factors[r * factorStride + c] * sources[c][i] for r in
  // [0, rows), c in [0, cols), i in [0, bytes); or null where the kernel has no such path and the
  // caller loops over multiplyAdd in cache-sized blocks instead.
  void (*multiplyAddMany)(const std::uint16_t* factors, std::size_t factorStride, std::size_t rows,
                          std::size_t cols, const std::byte* const* sources,
                          std::byte* const* destinations, std::size_t bytes);
};

// Every kernel compiled in, the scalar one first and the others slower to faster.
std::span<const Kernel> allKernels();
// The fastest kernel of allKernels() that this processor runs, chosen once.
const Kernel& activeKernel();

// The split tables of `factor` for the nibble kernels: for nibble position i (0 lowest) of a
// source word, tables[2 * i][n] is the low byte and tables[2 * i + 1][n] the high byte of
// factor * (n << 4i), so a word's product is the XOR of four lookups per result byte.
void buildNibbleTables(std::uint16_t factor, std::uint8_t (&tables)[8][16]);

#if defined(__x86_64__) || defined(__i386__)
bool ssse3Supported();
void multiplyAddSsse3(std::uint16_t factor, const std::byte* src, std::byte* dst,
                      std::size_t bytes);
bool avx2Supported();
void multiplyAddAvx2(std::uint16_t factor, const std::byte* src, std::byte* dst, std::size_t bytes);
void multiplyAddManyAvx2(const std::uint16_t* factors, std::size_t factorStride, std::size_t rows,
                         std::size_t cols, const std::byte* const* sources,
                         std::byte* const* destinations, std::size_t bytes);
#endif

// The many-to-many product on one thread with `kernel`: its own path where it has one, else its
// multiplyAdd over blocks small enough that a group of source blocks stays in cache.
void multiplyAddManyWith(const Kernel& kernel, const std::uint16_t* factors,
                         std::size_t factorStride, std::size_t rows, std::size_t cols,
                         const std::byte* const* sources, std::byte* const* destinations,
                         std::size_t bytes);

// Starts `work` on a new thread; throws std::system_error where none can be started.
using ThreadStart = std::thread (*)(std::function<void()> work);
std::thread startThread(std::function<void()> work);

// Runs run(0) to run(count - 1) and returns when all have: run(0) on the calling thread, each
// other on a thread that `start` starts, or, where `start` throws (std::system_error,
// std::bad_alloc), on the calling thread after run(0). `run` must not throw.
void runShares(std::size_t count, const std::function<void(std::size_t)>& run, ThreadStart start);

// The scalar kernel alone, which every other one falls back on for the words of a region's tail.
void multiplyAddScalar(std::uint16_t factor, const std::byte* src, std::byte* dst,
                       std::size_t bytes);

}  // namespace tesselon::recovery::gf16
