// SHA-256 against the published test vectors (FIPS 180-4's examples), streamed in any parts,
// moved, started over, and on many threads at once: on standard C++ alone, so that the Windows
// build holds its backend (CNG) to the same digests as libcrypto's.
#include "integrity/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace tesselon;

namespace {

using integrity::Digest;

// `size` bytes of a pattern that differs with `seed` (a linear congruential sequence).
std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::span<const std::byte> asBytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

TEST(Sha256, GivesThePublishedDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: 448 bits, whose padding takes a block of its own.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(integrity::sha256Of(c.message).hex(), c.digest);
    EXPECT_EQ(integrity::sha256Of(asBytes(c.message)).hex(), c.digest);
  }
}

TEST(Sha256, StreamsInAnyPartsAndStartsOverAfterFinish) {
  const std::string message = pattern(1000003, 11);
  const Digest whole = integrity::sha256Of(message);
  integrity::Sha256 hasher;
  // Parts around the 64-byte block and the 56 bytes after which the length takes another block.
  for (std::size_t part : {1, 55, 56, 63, 64, 65, 4096, 1 << 20, 2000000}) {
    SCOPED_TRACE(part);
    for (std::size_t at = 0; at < message.size(); at += part) {
      const std::string_view piece = std::string_view(message).substr(at, part);
      // Each of the three ways in, in turn.
      switch (at / part % 3) {
        case 0:
          hasher.update(piece);
          break;
        case 1:
          hasher.update(asBytes(piece));
          break;
        default:
          hasher.update(piece.data(), piece.size());
      }
    }
    hasher.update(std::string_view());  // nothing added is nothing
    EXPECT_EQ(hasher.finish(), whole);
  }
  // After finish() the hasher holds the empty message again, however often it finishes.
  hasher.update("abc");
  EXPECT_EQ(hasher.finish().hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hasher.finish(), integrity::sha256Of(""));
  EXPECT_EQ(hasher.finish(), integrity::sha256Of(""));
}

TEST(Sha256, AMovedHasherKeepsWhatItWasGiven) {
  integrity::Sha256 first;
  first.update("ab");
  integrity::Sha256 second(std::move(first));
  second.update("c");
  EXPECT_EQ(second.finish(), integrity::sha256Of("abc"));

  // Assignment swaps the two messages; each goes on with the other's.
  integrity::Sha256 left;
  integrity::Sha256 right;
  left.update("left ");
  right.update("right ");
  left = std::move(right);
  left.update("end");
  EXPECT_EQ(left.finish(), integrity::sha256Of("right end"));
  integrity::Sha256 third(std::move(right));  // `right` holds what `left` had
  third.update("end");
  EXPECT_EQ(third.finish(), integrity::sha256Of("left end"));
}

TEST(Digest, ReadsAndWritesSixtyFourHexDigits) {
  const Digest d = integrity::sha256Of("abc");
  const std::string hex = d.hex();
  std::string upper = hex;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  ASSERT_NE(upper, hex);
  EXPECT_EQ(Digest::fromHex(hex), d);
  EXPECT_EQ(Digest::fromHex(upper), d);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  Digest every;
  for (std::size_t i = 0; i < every.bytes.size(); ++i) {
    every.bytes[i] = static_cast<std::uint8_t>(i * 8 + 7);
  }
  EXPECT_EQ(every.hex(), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
  EXPECT_EQ(Digest::fromHex(every.hex()), every);

  const std::string refused[] = {
      "",
      hex.substr(0, 63),
      hex + "0",
      hex.substr(0, 63) + "g",
      " " + hex.substr(0, 63),
      hex.substr(0, 63) + "\n",
      hex.substr(0, 62) + "\xEF\xBC\x90",  // a full-width digit is no hexadecimal digit
      hex.substr(0, 62) + "0x",
      std::string(64, '\0'),
  };
  for (const std::string& text : refused) EXPECT_FALSE(Digest::fromHex(text)) << text;
}

TEST(Sha256, HashersOnManyThreadsAtOnceStayApart) {
  // More threads than cores, each making its own hashers while the others hash.
  constexpr int kThreads = 16;
  std::vector<std::string> messages;
  std::vector<Digest> expected;
  for (int i = 0; i < kThreads; ++i) {
    messages.push_back(pattern(300000 + i, 100 + i));
    expected.push_back(integrity::sha256Of(messages.back()));
  }
  std::vector<Digest> got(kThreads);
  std::vector<int> wrongRounds(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string_view message = messages[i];
      for (int round = 0; round < 12; ++round) {
        integrity::Sha256 hasher;
        for (std::size_t at = 0; at < message.size(); at += 4099) {
          hasher.update(message.substr(at, 4099));
        }
        got[i] = hasher.finish();
        if (got[i] != expected[i]) ++wrongRounds[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(wrongRounds[i], 0) << i;
  }
}

}  // namespace
