// Single products through logarithm tables, and the dispatch of the region product to the
// fastest kernel of this processor.
#include "recovery/gf16.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {

namespace {

// log and antilog of every element. The antilog table is twice the group order long so that the
// sum of two logarithms indexes it without a reduction.
struct Tables {
  std::array<std::uint16_t, 65536> log{};
  std::array<std::uint16_t, 2 * kGroupOrder> exp{};

  Tables() {
    std::uint32_t x = 1;
    for (std::uint32_t i = 0; i < kGroupOrder; ++i) {
      exp[i] = static_cast<std::uint16_t>(x);
      exp[i + kGroupOrder] = static_cast<std::uint16_t>(x);
      log[x] = static_cast<std::uint16_t>(i);
      x <<= 1;
      if (x & 0x10000) x ^= kPolynomial;
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

}  // namespace

std::uint16_t multiply(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = tables();
  return t.exp[t.log[a] + t.log[b]];
}

std::uint16_t divide(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = tables();
  return t.exp[t.log[a] + kGroupOrder - t.log[b]];
}

std::uint16_t power(std::uint16_t base, std::uint32_t exponent) {
  if (exponent == 0) return 1;
  if (base == 0) return 0;
  const Tables& t = tables();
  const std::uint64_t e = static_cast<std::uint64_t>(t.log[base]) * exponent % kGroupOrder;
  return t.exp[e];
}

std::uint16_t inverse(std::uint16_t a) { return divide(1, a); }

std::uint32_t log(std::uint16_t a) { return tables().log[a]; }

std::uint16_t exp(std::uint32_t exponent) { return tables().exp[exponent % kGroupOrder]; }

std::uint16_t inputConstant(std::uint32_t sliceIndex) {
  if (sliceIndex >= kMaxInputSlices) {
    throw std::out_of_range("inputConstant: PAR2 has at most 32768 input slices");
  }
  static const std::vector<std::uint16_t> constants = [] {
    std::vector<std::uint16_t> result;
    result.reserve(kMaxInputSlices);
    const Tables& t = tables();
    for (std::uint32_t n = 0; n < kGroupOrder; ++n) {
      if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) result.push_back(t.exp[n]);
    }
    return result;
  }();
  return constants[sliceIndex];
}

void multiplyAdd(std::uint16_t factor, std::span<const std::byte> src, std::span<std::byte> dst) {
  // A wrong size would write past a buffer or leave half a word behind, in someone's only copy.
  if (src.size() != dst.size()) throw std::invalid_argument("multiplyAdd: sizes differ");
  if (src.size() % 2 != 0) throw std::invalid_argument("multiplyAdd: odd region size");
  activeKernel().multiplyAdd(factor, src.data(), dst.data(), src.size());
}

}  // namespace tesselon::recovery::gf16
