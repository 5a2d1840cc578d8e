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

// The scalar kernel alone, which every other one falls back on for the words of a region's tail.
void multiplyAddScalar(std::uint16_t factor, const std::byte* src, std::byte* dst,
                       std::size_t bytes);

}  // namespace tesselon::recovery::gf16
