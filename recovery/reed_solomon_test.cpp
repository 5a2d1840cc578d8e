// Tests of the Reed-Solomon code: the input constants against the format's list, a small model
// computed by hand with gf16::multiply, and losses rebuilt through the chunked decoder.
#include "recovery/reed_solomon.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "recovery/gf16.h"
#include "recovery/par2_error.h"

namespace tesselon::recovery {
namespace {

std::uint16_t wordAt(std::span<const std::byte> bytes, std::size_t word) {
  return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[2 * word]) |
                                    static_cast<unsigned>(bytes[2 * word + 1]) << 8);
}

TEST(ReedSolomon, InputConstantsAreTheFormatsList) {
  // The first constants as the PAR2 2.0 format lists them.
  const std::uint16_t expected[] = {2, 4, 16, 128, 256, 2048, 8192, 16384, 4107, 32856, 17132};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(inputConstant(static_cast<std::int64_t>(i)), expected[i]) << i;
  }
  // Every constant generates the whole group: no two are equal, none is 1.
  std::map<std::uint16_t, std::int64_t> seen;
  for (std::int64_t i = 0; i < 32768; ++i) {
    EXPECT_TRUE(seen.emplace(inputConstant(i), i).second) << i;
  }
  EXPECT_THROW(inputConstant(32768), Par2Error);
  EXPECT_THROW(inputConstant(-1), Par2Error);
}

// Three slices of 4 bytes (two words each) and one recovery slice of exponent 3, the sum
// computed word by word here with the field's own product.
TEST(ReedSolomon, SmallModelByHand) {
  const std::vector<std::vector<std::byte>> slices = {
      {std::byte{0x01}, std::byte{0x02}, std::byte{0x03}, std::byte{0x04}},
      {std::byte{0xFF}, std::byte{0x00}, std::byte{0x10}, std::byte{0x80}},
      {std::byte{0x5A}, std::byte{0xA5}, std::byte{0x00}, std::byte{0x01}},
  };
  const std::uint32_t exponent = 3;
  const std::uint16_t c[] = {2, 4, 16};
  std::vector<std::uint16_t> expected(2, 0);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint16_t factor = gf16::multiply(gf16::multiply(c[i], c[i]), c[i]);  // c^3
    for (std::size_t w = 0; w < 2; ++w) {
      expected[w] ^= gf16::multiply(factor, wordAt(slices[i], w));
    }
  }
  Encoder encoder({exponent}, 0, 4);
  for (std::size_t i = 0; i < 3; ++i) encoder.add(static_cast<std::int64_t>(i), 0, slices[i]);
  const std::span<const std::byte> recovery = encoder.recovery(0);
  EXPECT_EQ(wordAt(recovery, 0), expected[0]);
  EXPECT_EQ(wordAt(recovery, 1), expected[1]);

  // Slice 1 lost: rebuilt from slices 0, 2 and the recovery slice.
  const Decoder decoder(4, 3, {1}, {exponent});
  std::vector<std::byte> rebuilt(4);
  Decoder::Io io;
  io.readInput = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
    ASSERT_NE(slice, 1);
    std::copy_n(slices[slice].begin() + offset, out.size(), out.begin());
  };
  io.readRecovery = [&](std::size_t, std::int64_t offset, std::span<std::byte> out) {
    std::copy_n(recovery.begin() + offset, out.size(), out.begin());
  };
  io.writeMissing = [&](std::int64_t slice, std::int64_t offset, std::span<const std::byte> b) {
    ASSERT_EQ(slice, 1);
    std::copy(b.begin(), b.end(), rebuilt.begin() + offset);
  };
  decoder.run(io);
  EXPECT_EQ(rebuilt, slices[1]);
}

std::vector<std::byte> randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::byte> out(size);
  for (std::byte& b : out) b = static_cast<std::byte>(random());
  return out;
}

// Input slices fed in odd pieces from several threads, and losses of 1 to K slices rebuilt with
// a memory budget that forces several chunks.
TEST(ReedSolomon, LossesUpToTheRecoveryCountAreRebuilt) {
  const std::int64_t sliceSize = 3 * 4096 + 8;
  const std::int64_t count = 12;
  const std::vector<std::uint32_t> exponents = {0, 1, 2, 5, 9};
  std::vector<std::vector<std::byte>> slices;
  for (std::int64_t i = 0; i < count; ++i) {
    slices.push_back(
        randomBytes(static_cast<std::size_t>(sliceSize), static_cast<std::uint32_t>(i)));
  }
  Encoder encoder(exponents, 0, sliceSize);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::int64_t i = t; i < count; i += 3) {
        // Pieces of odd sizes at odd offsets, last to first.
        std::vector<std::pair<std::int64_t, std::int64_t>> parts;
        for (std::int64_t at = 0; at < sliceSize; at += 1001) {
          parts.emplace_back(at, std::min<std::int64_t>(1001, sliceSize - at));
        }
        for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
          encoder.add(i, p->first, std::span(slices[i]).subspan(p->first, p->second));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::mt19937 random(7);
  for (std::size_t lostCount = 1; lostCount <= exponents.size(); ++lostCount) {
    std::vector<std::int64_t> all(count);
    for (std::int64_t i = 0; i < count; ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), random);
    const std::vector<std::int64_t> lost(all.begin(), all.begin() + lostCount);
    const Decoder decoder(sliceSize, count, lost, exponents);
    std::map<std::int64_t, std::vector<std::byte>> rebuilt;
    Decoder::Io io;
    io.readInput = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
      std::copy_n(slices[slice].begin() + offset, out.size(), out.begin());
    };
    io.readRecovery = [&](std::size_t index, std::int64_t offset, std::span<std::byte> out) {
      const auto data = encoder.recovery(index);
      std::copy_n(data.begin() + offset, out.size(), out.begin());
    };
    io.writeMissing = [&](std::int64_t slice, std::int64_t offset, std::span<const std::byte> b) {
      auto& out = rebuilt[slice];
      out.resize(static_cast<std::size_t>(sliceSize));
      std::copy(b.begin(), b.end(), out.begin() + offset);
    };
    decoder.run(io, 4096 * (2 * lostCount + 16), lostCount % 2 == 0 ? 2 : 1);
    ASSERT_EQ(rebuilt.size(), lostCount);
    for (std::int64_t slice : lost) EXPECT_EQ(rebuilt[slice], slices[slice]) << slice;
  }
  EXPECT_THROW(Decoder(sliceSize, count, {0, 1, 2, 3, 4, 5}, exponents), Par2Error);
}

// More sound slices than one batch takes: with several threads the next batch is read while one
// is multiplied, in batches or slice by slice, and the result is the same as on one thread; a
// read that fails in a batch read ahead is thrown from run().
TEST(ReedSolomon, SoundSlicesReadAheadOfTheProductsGiveTheSameSlices) {
  const std::int64_t sliceSize = 2 * 4096 + 4;
  const std::int64_t count = 45;
  const std::vector<std::uint32_t> exponents = {0, 1, 2};
  std::vector<std::vector<std::byte>> slices;
  for (std::int64_t i = 0; i < count; ++i) {
    slices.push_back(
        randomBytes(static_cast<std::size_t>(sliceSize), static_cast<std::uint32_t>(100 + i)));
  }
  Encoder encoder(exponents, 0, sliceSize);
  for (std::int64_t i = 0; i < count; ++i) encoder.add(i, 0, slices[i]);
  const std::vector<std::int64_t> lost = {3, 30};
  for (const unsigned threads : {1u, 2u, 0u}) {
    for (const bool inBatches : {false, true}) {
      for (const std::int64_t failing : {std::int64_t{-1}, std::int64_t{40}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + (inBatches ? "batches" : "slices") +
                     ", failing " + std::to_string(failing));
        const Decoder decoder(sliceSize, count, lost, exponents);
        std::map<std::int64_t, std::vector<std::byte>> rebuilt;
        auto readOne = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
          if (slice == failing) throw std::runtime_error("unreadable");
          std::copy_n(slices[slice].begin() + offset, out.size(), out.begin());
        };
        Decoder::Io io;
        io.readInput = readOne;
        if (inBatches) {
          io.readInputs = [&](std::span<const std::int64_t> which, std::int64_t offset,
                              std::span<const std::span<std::byte>> outs) {
            for (std::size_t k = 0; k < which.size(); ++k) readOne(which[k], offset, outs[k]);
          };
        }
        io.readRecovery = [&](std::size_t index, std::int64_t offset, std::span<std::byte> out) {
          const auto data = encoder.recovery(index);
          std::copy_n(data.begin() + offset, out.size(), out.begin());
        };
        io.writeMissing = [&](std::int64_t slice, std::int64_t offset,
                              std::span<const std::byte> b) {
          auto& out = rebuilt[slice];
          out.resize(static_cast<std::size_t>(sliceSize));
          std::copy(b.begin(), b.end(), out.begin() + offset);
        };
        // A budget that makes several chunks of the slices, each of three batches.
        const std::size_t budget = 4096 * (2 * lost.size() + 32);
        if (failing >= 0) {
          EXPECT_THROW(decoder.run(io, budget, threads), std::runtime_error);
          continue;
        }
        decoder.run(io, budget, threads);
        ASSERT_EQ(rebuilt.size(), lost.size());
        for (std::int64_t slice : lost) EXPECT_EQ(rebuilt[slice], slices[slice]) << slice;
      }
    }
  }
}

// Two lost slices whose constants' ratio has order 257 cannot be told apart by exponents that
// differ by 257: the decoder passes over the second such recovery slice and takes the next one.
TEST(ReedSolomon, ARecoverySliceThatLeavesTheSystemSingularIsPassedOver) {
  std::int64_t a = 0, b = -1;
  for (std::int64_t i = 1; i < 32768 && b < 0; ++i) {
    if ((gf16::log(inputConstant(i)) + 65535 - gf16::log(inputConstant(a))) % 65535 == 255) b = i;
  }
  ASSERT_GE(b, 0);
  const std::uint16_t ratio = gf16::divide(inputConstant(b), inputConstant(a));
  ASSERT_EQ(gf16::power(ratio, 257), 1);

  const std::int64_t count = b + 1;
  std::vector<std::vector<std::byte>> slices;
  for (std::int64_t i = 0; i < count; ++i) {
    slices.push_back(randomBytes(8, static_cast<std::uint32_t>(100 + i)));
  }
  const std::vector<std::uint32_t> exponents = {3, 3 + 257, 4};
  Encoder encoder(exponents, 0, 8);
  for (std::int64_t i = 0; i < count; ++i) encoder.add(i, 0, slices[i]);
  EXPECT_THROW(Decoder(8, count, {a, b}, {3, 3 + 257}), Par2Error);
  const Decoder decoder(8, count, {a, b}, exponents);
  EXPECT_EQ(decoder.used(), (std::vector<std::size_t>{0, 2}));
  std::map<std::int64_t, std::vector<std::byte>> rebuilt;
  Decoder::Io io;
  io.readInput = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
    std::copy_n(slices[slice].begin() + offset, out.size(), out.begin());
  };
  io.readRecovery = [&](std::size_t index, std::int64_t offset, std::span<std::byte> out) {
    std::copy_n(encoder.recovery(index).begin() + offset, out.size(), out.begin());
  };
  io.writeMissing = [&](std::int64_t slice, std::int64_t offset, std::span<const std::byte> bytes) {
    rebuilt[slice].assign(bytes.begin(), bytes.end());
    EXPECT_EQ(offset, 0);
  };
  decoder.run(io);
  EXPECT_EQ(rebuilt[a], slices[a]);
  EXPECT_EQ(rebuilt[b], slices[b]);
}

TEST(ReedSolomon, AWindowHoldsThatPartOfTheWholeSlice) {
  const std::vector<std::byte> a = randomBytes(64, 1), b = randomBytes(64, 2);
  Encoder whole({4}, 0, 64), window({4}, 20, 16);
  for (Encoder* e : {&whole, &window}) {
    e->add(0, 0, a);
    e->add(1, 0, b);
  }
  const auto part = whole.recovery(0).subspan(20, 16);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), window.recovery(0).begin()));
}

}  // namespace
}  // namespace tesselon::recovery
