// The portable region product, and the list of kernels with the choice among them.
#include <array>

#include "recovery/gf16.h"
#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {

namespace {

// Below this many bytes the per-call byte tables cost more than they save.
constexpr std::size_t kByteTableThreshold = 512;

std::uint16_t loadWord(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                    (std::to_integer<unsigned>(p[1]) << 8));
}

void storeWord(std::byte* p, std::uint16_t w) {
  p[0] = static_cast<std::byte>(w & 0xFF);
  p[1] = static_cast<std::byte>(w >> 8);
}

bool always() { return true; }

}  // namespace

void multiplyAddScalar(std::uint16_t factor, const std::byte* src, std::byte* dst,
                       std::size_t bytes) {
  if (factor == 0) return;
  const std::size_t words = bytes / 2;
  if (factor == 1) {
    for (std::size_t i = 0; i < bytes; ++i) dst[i] ^= src[i];
    return;
  }
  if (bytes < kByteTableThreshold) {
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint16_t w = loadWord(src + 2 * i);
      storeWord(dst + 2 * i, loadWord(dst + 2 * i) ^ multiply(factor, w));
    }
    return;
  }
  // factor * w = factor * (low byte) ^ factor * (high byte << 8), both from 256-entry tables.
  std::array<std::uint16_t, 256> low;
  std::array<std::uint16_t, 256> high;
  for (unsigned b = 0; b < 256; ++b) {
    low[b] = multiply(factor, static_cast<std::uint16_t>(b));
    high[b] = multiply(factor, static_cast<std::uint16_t>(b << 8));
  }
  for (std::size_t i = 0; i < words; ++i) {
    const std::byte* s = src + 2 * i;
    const std::uint16_t product =
        low[std::to_integer<unsigned>(s[0])] ^ high[std::to_integer<unsigned>(s[1])];
    storeWord(dst + 2 * i, loadWord(dst + 2 * i) ^ product);
  }
}

void buildNibbleTables(std::uint16_t factor, std::uint8_t (&tables)[8][16]) {
  // factor * x^k for every bit k of a word; every table entry is an XOR of four of them.
  std::uint16_t basis[16];
  std::uint32_t x = factor;
  for (int k = 0; k < 16; ++k) {
    basis[k] = static_cast<std::uint16_t>(x);
    x <<= 1;
    if (x & 0x10000) x ^= kPolynomial;
  }
  for (int i = 0; i < 4; ++i) {
    std::uint16_t products[16];
    products[0] = 0;
    for (int n = 1; n < 16; ++n) {
      const int lowest = __builtin_ctz(static_cast<unsigned>(n));
      products[n] = products[n & (n - 1)] ^ basis[4 * i + lowest];
    }
    for (int n = 0; n < 16; ++n) {
      tables[2 * i][n] = static_cast<std::uint8_t>(products[n] & 0xFF);
      tables[2 * i + 1][n] = static_cast<std::uint8_t>(products[n] >> 8);
    }
  }
}

std::span<const Kernel> allKernels() {
  static const Kernel kernels[] = {
    {"scalar", always, multiplyAddScalar, nullptr},
#if defined(__x86_64__) || defined(__i386__)
    {"ssse3", ssse3Supported, multiplyAddSsse3, nullptr},
    {"avx2", avx2Supported, multiplyAddAvx2, multiplyAddManyAvx2},
#endif
  };
  return kernels;
}

const Kernel& activeKernel() {
  static const Kernel& chosen = [&]() -> const Kernel& {
    const std::span<const Kernel> kernels = allKernels();
    for (std::size_t i = kernels.size(); i-- > 1;) {
      if (kernels[i].supported()) return kernels[i];
    }
    return kernels[0];
  }();
  return chosen;
}

}  // namespace tesselon::recovery::gf16
