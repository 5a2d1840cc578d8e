// The region-product kernels behind gf16::multiplyAdd, one per instruction set, chosen at run
// time so that the build needs no -march flag. Tests and benchmarks reach each one here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tesselon::recovery::gf16 {

struct Kernel {
  const char* name;
  // Whether this processor (and its operating system) runs the kernel.
  bool (*supported)();
  // dst ^= factor * src over `bytes` bytes (even) of 16-bit little-endian words; any alignment;
  // src == dst or no overlap.
  void (*multiplyAdd)(std::uint16_t factor, const std::byte* src, std::byte* dst,
                      std::size_t bytes);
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
#endif

// The scalar kernel alone, which every other one falls back on for the words of a region's tail.
void multiplyAddScalar(std::uint16_t factor, const std::byte* src, std::byte* dst,
                       std::size_t bytes);

}  // namespace tesselon::recovery::gf16
