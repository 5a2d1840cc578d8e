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

std::span<const Kernel> allKernels() {
  static const Kernel kernels[] = {
      {"scalar", always, multiplyAddScalar},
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
