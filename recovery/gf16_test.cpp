// GF(2^16) arithmetic against a shift-and-add reference, and every region kernel against
// word-by-word products over lengths, alignments and factors that reach each kernel's edges.
#include "recovery/gf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {
namespace {

// Carry-less multiplication reduced by the field polynomial, one bit at a time.
std::uint16_t referenceMultiply(std::uint16_t a, std::uint16_t b) {
  std::uint32_t result = 0;
  std::uint32_t shifted = a;
  for (int bit = 0; bit < 16; ++bit) {
    if (b & (1u << bit)) result ^= shifted;
    shifted <<= 1;
    if (shifted & 0x10000) shifted ^= 0x1100B;
  }
  return static_cast<std::uint16_t>(result);
}

TEST(Gf16, ReducesByThePar2Polynomial) {
  // x^15 * x = x^16 = x^12 + x^3 + x + 1.
  EXPECT_EQ(multiply(0x8000, 2), 0x100B);
  EXPECT_EQ(kPolynomial, 0x1100Bu);
}

TEST(Gf16, MultiplyMatchesTheReference) {
  const std::uint16_t edges[] = {0, 1, 2, 3, 0x00FF, 0x0100, 0x8000, 0xFFFE, 0xFFFF};
  for (std::uint16_t a : edges) {
    for (std::uint16_t b : edges) {
      EXPECT_EQ(multiply(a, b), referenceMultiply(a, b)) << a << " * " << b;
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const auto a = static_cast<std::uint16_t>(random());
    const auto b = static_cast<std::uint16_t>(random());
    ASSERT_EQ(multiply(a, b), referenceMultiply(a, b)) << a << " * " << b;
  }
}

TEST(Gf16, TwoGeneratesEveryNonzeroElement) {
  std::vector<bool> seen(65536, false);
  std::uint16_t x = 1;
  for (std::uint32_t i = 0; i < kGroupOrder; ++i) {
    ASSERT_FALSE(seen[x]) << "2^" << i << " repeats";
    seen[x] = true;
    ASSERT_EQ(exp(i), x);
    ASSERT_EQ(log(x), i);
    x = referenceMultiply(x, 2);
  }
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(seen[0]);
}

TEST(Gf16, InverseAndDivideUndoMultiply) {
  for (std::uint32_t a = 1; a < 65536; ++a) {
    ASSERT_EQ(multiply(static_cast<std::uint16_t>(a), inverse(static_cast<std::uint16_t>(a))), 1)
        << a;
  }
  EXPECT_EQ(inverse(1), 1);
  std::mt19937 random(11);
  for (int i = 0; i < 10000; ++i) {
    const auto a = static_cast<std::uint16_t>(random());
    const auto b = static_cast<std::uint16_t>(random() | 1);
    ASSERT_EQ(divide(multiply(a, b), b), a);
    ASSERT_EQ(multiply(divide(a, b), b), a);
  }
  EXPECT_EQ(divide(0, 5), 0);
}

TEST(Gf16, PowerIsRepeatedMultiplication) {
  const std::uint16_t bases[] = {0, 1, 2, 3, 0x1234, 0xFFFF};
  for (std::uint16_t base : bases) {
    std::uint16_t expected = 1;
    for (std::uint32_t e = 0; e < 300; ++e) {
      ASSERT_EQ(power(base, e), expected) << base << "^" << e;
      expected = referenceMultiply(expected, base);
    }
    if (base != 0) {
      EXPECT_EQ(power(base, kGroupOrder), 1) << base;
      EXPECT_EQ(power(base, 0xFFFFFFFFu), power(base, 0xFFFFFFFFu % kGroupOrder)) << base;
    }
  }
  EXPECT_EQ(power(0, 0), 1);
}

TEST(Gf16, RegionWordsAreLittleEndian) {
  // The word 0x8000 times 2 is 0x100B, stored low byte first.
  std::vector<std::byte> src = {std::byte{0x00}, std::byte{0x80}};
  std::vector<std::byte> dst = {std::byte{0x01}, std::byte{0x00}};
  multiplyAdd(2, src, dst);
  EXPECT_EQ(dst[0], std::byte{0x0A});
  EXPECT_EQ(dst[1], std::byte{0x10});
}

class Gf16Kernel : public testing::TestWithParam<Kernel> {};

// The factors that take special paths, and random ones.
std::vector<std::uint16_t> testFactors() {
  std::vector<std::uint16_t> factors = {0, 1, 2, 0xFFFF, 0x8000, 0x00FF, 0x0100};
  std::mt19937 random(3);
  for (int i = 0; i < 6; ++i) factors.push_back(static_cast<std::uint16_t>(random()));
  return factors;
}

// dst ^= factor * src for the words at src and dst, computed with the reference.
void expectedMultiplyAdd(std::uint16_t factor, const std::byte* src, std::byte* dst,
                         std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto w = static_cast<std::uint16_t>(std::to_integer<unsigned>(src[i]) |
                                              std::to_integer<unsigned>(src[i + 1]) << 8);
    const std::uint16_t p = referenceMultiply(factor, w);
    dst[i] ^= static_cast<std::byte>(p & 0xFF);
    dst[i + 1] ^= static_cast<std::byte>(p >> 8);
  }
}

TEST_P(Gf16Kernel, MatchesTheReferenceAtEveryLengthAndAlignment) {
  const Kernel& kernel = GetParam();
  if (!kernel.supported()) GTEST_SKIP() << kernel.name << " does not run on this processor";
  constexpr std::size_t kGuard = 64;
  std::mt19937 random(5);
  std::vector<std::byte> src(kGuard + 400 + kGuard);
  std::vector<std::byte> dst(src.size());
  std::vector<std::byte> expected(src.size());
  for (std::uint16_t factor : testFactors()) {
    for (std::size_t bytes = 0; bytes <= 300; bytes += 2) {
      for (std::size_t srcOffset : {0, 1, 3}) {
        for (std::size_t dstOffset : {0, 1, 2}) {
          for (auto& b : src) b = static_cast<std::byte>(random());
          for (auto& b : dst) b = static_cast<std::byte>(random());
          expected = dst;
          std::byte* s = src.data() + kGuard + srcOffset;
          expectedMultiplyAdd(factor, s, expected.data() + kGuard + dstOffset, bytes);
          kernel.multiplyAdd(factor, s, dst.data() + kGuard + dstOffset, bytes);
          ASSERT_EQ(dst, expected) << kernel.name << " factor " << factor << ", " << bytes
                                   << " bytes, offsets " << srcOffset << "/" << dstOffset;
        }
      }
    }
  }
}

TEST_P(Gf16Kernel, WorksInPlaceAndOnLongRegions) {
  const Kernel& kernel = GetParam();
  if (!kernel.supported()) GTEST_SKIP() << kernel.name << " does not run on this processor";
  std::mt19937 random(9);
  for (std::size_t bytes : {std::size_t{4096}, std::size_t{200000}, std::size_t{65538}}) {
    std::vector<std::byte> data(bytes);
    for (auto& b : data) b = static_cast<std::byte>(random());
    for (std::uint16_t factor : testFactors()) {
      std::vector<std::byte> expected = data;
      std::vector<std::byte> source = data;
      expectedMultiplyAdd(factor, source.data(), expected.data(), bytes);
      std::vector<std::byte> inPlace = data;
      kernel.multiplyAdd(factor, inPlace.data(), inPlace.data(), bytes);
      ASSERT_EQ(inPlace, expected) << kernel.name << " factor " << factor << ", " << bytes;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Gf16Kernel, testing::ValuesIn(allKernels()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tesselon::recovery::gf16
