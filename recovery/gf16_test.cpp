// GF(2^16) arithmetic against a shift-and-add reference, and every region kernel against
// word-by-word products over lengths, alignments and factors that reach each kernel's edges.
#include "recovery/gf16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {

// Failures name the kernel rather than dump its bytes.
void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }

namespace {

// Carry-less multiplication reduced by the field polynomial, one bit at a time.
std::uint16_t referenceMultiply(std::uint16_t a, std::uint16_t b) {
  // Multiplies by adding shifted copies of a, one for each set bit of b. The polynomial is written
  // out as a literal, so a wrong kPolynomial cannot mislead the reference too. For 0x8000 * 2, bit
  // 0 adds nothing, the shift gives 0x10000, the reduction turns that into 0x100B, and bit 1 adds
  // it to the result.
  std::uint32_t result = 0;
  std::uint32_t shifted = a;
  for (int bit = 0; bit < 16; ++bit) {
    if (b & (1u << bit)) result ^= shifted;
    shifted <<= 1;
    // The constant has bit 16 set as well, so the XOR clears the overflow and shifted is back
    // within 16 bits before the next step.
    if (shifted & 0x10000) shifted ^= 0x1100B;
  }
  return static_cast<std::uint16_t>(result);
}

TEST(Gf16, ReducesByThePar2Polynomial) {
  // x^15 * x = x^16 = x^12 + x^3 + x + 1.
  EXPECT_EQ(multiply(0x8000, 2), 0x100B);
  EXPECT_EQ(kPolynomial, 0x1100Bu);
}

// The edge values pair 0, 1, the two sides of the byte boundary and the largest words with each
// other. The random pairs come from a fixed seed, so a failure repeats on the next run.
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

// Walks the powers of 2 with the reference product and holds exp and log to the same walk. No
// value may repeat and 0 may not turn up, so 65535 steps must visit each nonzero word once and end
// back at 1.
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
  // The counter is wider than a field element because a 16-bit one would wrap from 65535 to 0 and
  // never end the loop.
  for (std::uint32_t a = 1; a < 65536; ++a) {
    ASSERT_EQ(multiply(static_cast<std::uint16_t>(a), inverse(static_cast<std::uint16_t>(a))), 1)
        << a;
  }
  EXPECT_EQ(inverse(1), 1);
  std::mt19937 random(11);
  for (int i = 0; i < 10000; ++i) {
    const auto a = static_cast<std::uint16_t>(random());
    // Setting bit 0 keeps the divisor from being 0, which has no inverse.
    const auto b = static_cast<std::uint16_t>(random() | 1);
    ASSERT_EQ(divide(multiply(a, b), b), a);
    ASSERT_EQ(multiply(divide(a, b), b), a);
  }
  // 0 is no power of 2 and so has no logarithm; a quotient taken from logarithms alone could not
  // give this result.
  EXPECT_EQ(divide(0, 5), 0);
}

// Compares power with a running product, which starts at 1, so exponent 0 must give 1 even for
// base 0. Base 0 is left out of the group order checks because it is not in the multiplicative
// group.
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
      // 0xFFFFFFFF is 65535 * 65537, so the exponent reduces to 0 and both sides are 1. The
      // product of such an exponent and a logarithm does not fit in 32 bits, so an implementation
      // that forms it there would fail here.
      EXPECT_EQ(power(base, 0xFFFFFFFFu), power(base, 0xFFFFFFFFu % kGroupOrder)) << base;
    }
  }
  EXPECT_EQ(power(0, 0), 1);
}

// 65535 is 3 * 5 * 17 * 257, so the usable exponents run 1, 2, 4, 7, 8, 11, 13 and on, skipping
// multiples of those primes. Slices and constants must agree exactly with this order, since
// recovery data is computed from them.
TEST(Gf16, InputConstantsArePowersOfTwoWithExponentsPrimeTo65535) {
  // The exponents of the first slices and their powers of 2; 2^16 is the first to be reduced.
  const struct {
    std::uint32_t slice;
    std::uint16_t constant;
  } known[] = {{0, 2},    {1, 4},     {2, 16},     {3, 128},     {4, 256},      {5, 2048},
               {6, 8192}, {7, 16384}, {8, 0x100B}, {9, exp(19)}, {10, exp(22)}, {11, exp(23)}};
  for (const auto& k : known) EXPECT_EQ(inputConstant(k.slice), k.constant) << k.slice;
  // Every constant generates the group: distinct, and of full order.
  std::vector<bool> seen(65536, false);
  for (std::uint32_t i = 0; i < kMaxInputSlices; ++i) {
    const std::uint16_t c = inputConstant(i);
    ASSERT_FALSE(seen[c]) << i;
    seen[c] = true;
    // The order of an element divides 65535. If it were smaller, it would also divide 65535/p for
    // one of these four primes, and that power would be 1; four checks therefore prove full order.
    for (std::uint32_t p : {3u, 5u, 17u, 257u}) {
      ASSERT_NE(power(c, kGroupOrder / p), 1) << "slice " << i << " has order dividing 65535/" << p;
    }
  }
  // 65534 is the largest exponent below the group order and shares no factor with it, so it
  // belongs to the last slice allowed.
  EXPECT_EQ(log(inputConstant(kMaxInputSlices - 1)), 65534u);
  EXPECT_THROW(inputConstant(kMaxInputSlices), std::out_of_range);
}

TEST(Gf16, RegionWordsAreLittleEndian) {
  // The word 0x8000 times 2 is 0x100B, stored low byte first.
  std::vector<std::byte> src = {std::byte{0x00}, std::byte{0x80}};
  // The destination holds the word 0x0001, so the result is 0x0001 ^ 0x100B = 0x100A. Starting
  // from a nonzero word shows that the product is added and does not overwrite.
  std::vector<std::byte> dst = {std::byte{0x01}, std::byte{0x00}};
  multiplyAdd(2, src, dst);
  EXPECT_EQ(dst[0], std::byte{0x0A});
  EXPECT_EQ(dst[1], std::byte{0x10});
}

// A refused call must throw before it writes, so the destination is compared with its old contents
// after each throw.
TEST(Gf16, RegionSizesMustMatchAndBeEven) {
  std::vector<std::byte> src(8, std::byte{1});
  std::vector<std::byte> shorter(6, std::byte{2});
  EXPECT_THROW(multiplyAdd(3, src, shorter), std::invalid_argument);
  EXPECT_EQ(shorter, std::vector<std::byte>(6, std::byte{2}));
  std::vector<std::byte> odd(7, std::byte{2});
  // Both regions are 7 bytes long, so only the odd length can be the cause of the refusal.
  EXPECT_THROW(multiplyAdd(3, std::span(src).first(7), odd), std::invalid_argument);
  EXPECT_EQ(odd, std::vector<std::byte>(7, std::byte{2}));
  std::vector<std::byte> empty;
  EXPECT_NO_THROW(multiplyAdd(3, empty, empty));
}

// Runs each TEST_P below once for each entry of allKernels(). Tests ask supported() before calling
// the kernel, because its instructions would fault on a processor that lacks them.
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
  // Stops before a lone last byte, so an odd length never reads past the end.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto w = static_cast<std::uint16_t>(std::to_integer<unsigned>(src[i]) |
                                              std::to_integer<unsigned>(src[i + 1]) << 8);
    const std::uint16_t p = referenceMultiply(factor, w);
    dst[i] ^= static_cast<std::byte>(p & 0xFF);
    dst[i + 1] ^= static_cast<std::byte>(p >> 8);
  }
}

// The whole buffers are compared, guard bytes included, so a write outside the region fails as
// surely as a wrong product. Lengths up to 300 take the AVX2 kernel through four 64-byte chunks
// and a 44-byte tail. The odd offsets make source and destination unaligned, separately and
// relative to each other.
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
  // 4096 and 200000 are whole multiples of the 64-byte chunk, while 65538 leaves one word over.
  // These lengths also pass the scalar kernel's threshold, so they reach its byte tables, which
  // the 300-byte test does not.
  for (std::size_t bytes : {std::size_t{4096}, std::size_t{200000}, std::size_t{65538}}) {
    std::vector<std::byte> data(bytes);
    for (auto& b : data) b = static_cast<std::byte>(random());
    for (std::uint16_t factor : testFactors()) {
      std::vector<std::byte> expected = data;
      std::vector<std::byte> source = data;
      expectedMultiplyAdd(factor, source.data(), expected.data(), bytes);
      std::vector<std::byte> inPlace = data;
      // With source and destination the same, each word w becomes w ^ factor * w, so a kernel must
      // load both before it stores. Factor 1 must leave zeros.
      kernel.multiplyAdd(factor, inPlace.data(), inPlace.data(), bytes);
      ASSERT_EQ(inPlace, expected) << kernel.name << " factor " << factor << ", " << bytes;
    }
  }
}

// A many-to-many problem: random sources, destinations and factors, with some factors 0 and 1.
struct ManyCase {
  std::size_t rows;
  std::size_t cols;
  std::size_t bytes;
};

// Holds the inputs of one problem. The factors lie row by row: the one for destination r and
// source c is at r * cols + c.
struct ManyData {
  std::vector<std::uint16_t> factors;
  std::vector<std::vector<std::byte>> sources;
  std::vector<std::vector<std::byte>> destinations;

  ManyData(const ManyCase& c, unsigned seed) {
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < c.rows * c.cols; ++i) {
      const unsigned pick = random() % 8;
      // Factors 0 and 1 are each forced about once in eight, since random words would hardly ever
      // hit the paths kernels keep for them.
      factors.push_back(pick == 0 ? 0 : pick == 1 ? 1 : static_cast<std::uint16_t>(random()));
    }
    sources.assign(c.cols, std::vector<std::byte>(c.bytes));
    destinations.assign(c.rows, std::vector<std::byte>(c.bytes));
    for (auto& s : sources) {
      for (auto& b : s) b = static_cast<std::byte>(random());
    }
    for (auto& d : destinations) {
      for (auto& b : d) b = static_cast<std::byte>(random());
    }
  }

  // What the destinations become, one pair at a time through the scalar kernel.
  std::vector<std::vector<std::byte>> expected() const {
    std::vector<std::vector<std::byte>> result = destinations;
    for (std::size_t r = 0; r < result.size(); ++r) {
      for (std::size_t c = 0; c < sources.size(); ++c) {
        // The scalar kernel is itself checked against the bitwise reference above, so it can stand
        // as the expected value here at far less cost.
        multiplyAddScalar(factors[r * sources.size() + c], sources[c].data(), result[r].data(),
                          sources[c].size());
      }
    }
    return result;
  }
};

// Sizes that cross the kernels' steps, blocks and groups of sources, and their tails.
const ManyCase kManyCases[] = {
    {1, 1, 2},    {1, 1, 64},     {3, 5, 130},    {2, 31, 4096}, {7, 33, 4158}, {4, 64, 200},
    {5, 2, 9002}, {1, 70, 12288}, {16, 3, 16446}, {70, 3, 2110}, {130, 2, 66},  {9, 40, 200000},
};

// The scalar and ssse3 entries carry a null many-to-many function, so for them this exercises what
// multiplyAddManyWith does without one.
TEST_P(Gf16Kernel, ManyToManyMatchesPairByPair) {
  const Kernel& kernel = GetParam();
  if (!kernel.supported()) GTEST_SKIP() << kernel.name << " does not run on this processor";
  unsigned seed = 1;
  for (const ManyCase& c : kManyCases) {
    ManyData data(c, seed++);
    const auto expected = data.expected();
    std::vector<const std::byte*> src;
    for (const auto& s : data.sources) src.push_back(s.data());
    std::vector<std::byte*> dst;
    for (auto& d : data.destinations) dst.push_back(d.data());
    multiplyAddManyWith(kernel, data.factors.data(), c.cols, c.rows, c.cols, src.data(), dst.data(),
                        c.bytes);
    ASSERT_EQ(data.destinations, expected)
        << kernel.name << ": " << c.rows << " x " << c.cols << ", " << c.bytes << " bytes";
  }
}

// The spans only view the vectors, so v must outlive the result and must not be resized meanwhile.
std::vector<std::span<const std::byte>> constSpans(const std::vector<std::vector<std::byte>>& v) {
  return {v.begin(), v.end()};
}

std::vector<std::span<std::byte>> spans(std::vector<std::vector<std::byte>>& v) {
  return {v.begin(), v.end()};
}

TEST(Gf16Many, EveryThreadCountGivesTheSameResult) {
  // Enough work that the threads really share it, by rows and by byte ranges.
  const ManyCase cases[] = {{2, 3, 3 << 20}, {20, 4, 300000}, {1, 2, (4 << 20) + 6}};
  unsigned seed = 100;
  for (const ManyCase& c : cases) {
    const ManyData original(c, seed++);
    const auto expected = original.expected();
    for (unsigned threads : {0u, 1u, 3u, 15u, 64u}) {
      // The products are XORed into the destinations, so each thread count needs a fresh copy of
      // the starting data.
      ManyData data = original;
      multiplyAddMany(data.factors, constSpans(data.sources), spans(data.destinations), threads);
      ASSERT_EQ(data.destinations, expected)
          << c.rows << " x " << c.cols << ", " << c.bytes << " bytes on " << threads << " threads";
    }
  }
}

// A thread starter that fails every other time, as a system out of threads does.
std::thread startEveryOtherThread(std::function<void()> work) {
  // The counter outlives the call, so failures alternate across the whole run, beginning with the
  // first call. Work given to a failing call is not run here, and the caller must still see to
  // that share.
  static std::atomic<unsigned> calls{0};
  if (calls++ % 2 == 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(std::move(work));
}

std::thread startNoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Each share must run exactly once whether its thread started or not, and runShares must not
// return before the last is done, since the counts are read straight afterwards. The counters are
// atomic because shares may run at the same time.
TEST(Gf16Many, SharesRunOnceEachWhenThreadsCannotStart) {
  for (ThreadStart start : {&startThread, &startEveryOtherThread, &startNoThread}) {
    for (std::size_t count : {0u, 1u, 2u, 15u}) {
      std::vector<std::atomic<int>> runs(count);
      runShares(
          count, [&](std::size_t i) { ++runs[i]; }, start);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << i << " of " << count;
    }
  }
}

TEST(Gf16Many, RefusesMismatchedArguments) {
  ManyData data({2, 3, 100}, 1);
  // Two rows by three columns need six factors; five are one short.
  std::vector<std::uint16_t> tooFew(5, 1);
  EXPECT_THROW(multiplyAddMany(tooFew, constSpans(data.sources), spans(data.destinations)),
               std::invalid_argument);
  ManyData uneven = data;
  // 98 is even like 100, so only the difference in length can cause the refusal.
  uneven.sources[1].resize(98);
  EXPECT_THROW(
      multiplyAddMany(uneven.factors, constSpans(uneven.sources), spans(uneven.destinations)),
      std::invalid_argument);
  ManyData odd({1, 1, 101}, 2);
  EXPECT_THROW(multiplyAddMany(odd.factors, constSpans(odd.sources), spans(odd.destinations)),
               std::invalid_argument);
  // Nothing to do is not a mistake.
  EXPECT_NO_THROW(multiplyAddMany({}, {}, {}));
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Gf16Kernel, testing::ValuesIn(allKernels()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           // GoogleTest accepts only letters, digits and underscores in this
                           // suffix, so a new kernel's name must keep to them.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tesselon::recovery::gf16
