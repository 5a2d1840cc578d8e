// Tests of the two checksums of PAR2 on whichever backend the build chose (libcrypto on Linux,
// CNG on Windows): the published test vectors, streaming in parts, copies, the reset after a
// digest, zero padding, and hashers on several threads at once.
#include "recovery/par2_hashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace tesselon::recovery;

namespace {

std::span<const std::byte> bytesOf(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Bytes that repeat only after a long stretch, so that a part dropped or doubled shows.
std::vector<std::byte> patterned(std::size_t size) {
  std::vector<std::byte> bytes(size);
  std::uint32_t x = 2463534242u;
  for (std::byte& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::byte>(x >> 24);
  }
  return bytes;
}

TEST(Par2Hashes, Md5GivesThePublishedDigests) {
  // The test suite of RFC 1321.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(md5Of(bytesOf(message)).hex(), digest) << '"' << message << '"';
    // Byte by byte, through the streaming interface.
    Md5 hasher;
    for (char c : message) hasher.update(&c, 1);
    EXPECT_EQ(hasher.finish().hex(), digest) << '"' << message << '"' << " byte by byte";
  }
}

TEST(Par2Hashes, Md5OfPartsIsTheMd5OfTheWhole) {
  const std::vector<std::byte> data = patterned(1 << 20);
  const Md5Hash whole = md5Of(data);
  for (const std::size_t part : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                 std::size_t{4096}, std::size_t{333333}}) {
    Md5 hasher;
    for (std::size_t at = 0; at < data.size(); at += part) {
      hasher.update(std::span(data).subspan(at, std::min(part, data.size() - at)));
    }
    EXPECT_EQ(hasher.finish(), whole) << "parts of " << part;
  }
  EXPECT_NE(md5Of(std::span(data).first(data.size() - 1)), whole);
}

TEST(Par2Hashes, ACopyGoesOnOnItsOwnAndFinishStartsOver) {
  const std::vector<std::byte> data = patterned(100000);
  const auto prefix = std::span(data).first(16384);
  Md5 full;
  full.update(prefix);
  Md5 first = full.copy();
  full.update(std::span(data).subspan(prefix.size()));
  // What one takes after the copy does not reach the other.
  EXPECT_EQ(first.finish(), md5Of(prefix));
  EXPECT_EQ(full.finish(), md5Of(data));
  // After a digest each hasher is a new one: the empty message, then whatever follows.
  EXPECT_EQ(full.finish().hex(), "d41d8cd98f00b204e9800998ecf8427e");
  first.update(bytesOf("abc"));
  EXPECT_EQ(first.finish().hex(), "900150983cd24fb0d6963f7d28e17f72");
  // A moved-to hasher carries the state along.
  Md5 moved;
  moved.update(bytesOf("message "));
  Md5 target = std::move(moved);
  target.update(bytesOf("digest"));
  EXPECT_EQ(target.finish().hex(), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Par2Hashes, ZeroPaddingEqualsZeroBytes) {
  const std::vector<std::byte> head = patterned(1000);
  for (const std::size_t zeros : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    std::vector<std::byte> padded(head.size() + zeros);
    std::copy(head.begin(), head.end(), padded.begin());
    Md5 hasher;
    hasher.update(head);
    hasher.updateZeros(static_cast<std::int64_t>(zeros));
    EXPECT_EQ(hasher.finish(), md5Of(padded)) << zeros;
    const std::uint32_t headCrc = crc32Update(0, head);
    EXPECT_EQ(crc32Zeros(headCrc, static_cast<std::int64_t>(zeros)), crc32Update(0, padded))
        << zeros;
  }
}

TEST(Par2Hashes, TheCrcOfAHugePaddingNeedsNoLengthTypeOfZlib) {
  // Multiplying by x^(2^32 - 1) modulo the CRC-32 polynomial is the identity, so a padding longer
  // by a multiple of 2^32 - 1 zero bytes leaves the same CRC: paddings of any size, past the 32
  // bits of zlib's lengths on Windows, are checked against a buffer of 1000 zeros.
  const std::vector<std::byte> head = patterned(77);
  std::vector<std::byte> padded(head.size() + 1000);
  std::copy(head.begin(), head.end(), padded.begin());
  const std::uint32_t expected = crc32Update(0, padded);
  const std::uint32_t headCrc = crc32Update(0, head);
  for (const std::int64_t turns : {std::int64_t{1}, std::int64_t{2}, std::int64_t{1} << 18}) {
    EXPECT_EQ(crc32Zeros(headCrc, 1000 + turns * 0xFFFFFFFFLL), expected) << turns;
  }
  EXPECT_NE(crc32Zeros(headCrc, 1000 + (std::int64_t{1} << 32)), expected);
}

TEST(Par2Hashes, Crc32IsThePolynomialOfTheFormat) {
  // The check value of CRC-32 (ISO-HDLC, the CRC of zlib and PAR2).
  EXPECT_EQ(crc32Update(0, bytesOf("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32Update(0, bytesOf("")), 0u);
  EXPECT_EQ(crc32Update(crc32Update(0, bytesOf("1234")), bytesOf("56789")), 0xCBF43926u);
}

TEST(Par2Hashes, HashersOnSeveralThreadsAtOnceAgree) {
  const std::vector<std::byte> data = patterned(4 << 20);
  const Md5Hash expected = md5Of(data);
  std::vector<Md5Hash> found(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      Md5 hasher;
      for (std::size_t at = 0; at < data.size(); at += 8192) {
        hasher.update(std::span(data).subspan(at, 8192));
      }
      found[t] = hasher.finish();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Md5Hash& digest : found) EXPECT_EQ(digest, expected);
}

TEST(Par2Hashes, DigestsOrderAsLittleEndianNumbers) {
  Md5Hash low, high;
  low.bytes[0] = 0xFF;    // the least significant byte
  high.bytes[15] = 0x01;  // the most significant byte
  EXPECT_TRUE(par2Less(low, high));
  EXPECT_FALSE(par2Less(high, low));
  EXPECT_FALSE(par2Less(low, low));
  EXPECT_EQ(high.hex(), "00000000000000000000000000000001");
}

}  // namespace
