// The suites' SHA-256 oracle against the test vectors of FIPS 180-4 and NIST's examples.
#include "tests/portable/sha256_oracle.h"

#include <gtest/gtest.h>

#include <string>

#include "integrity/sha256.h"

namespace tesselon::portable {

namespace {

TEST(PortableSha256, MatchesThePublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size();
}

TEST(PortableSha256, EveryTailLengthAroundABlockHashesDifferently) {
  // 55, 56, 63, 64 and 65 bytes: the padding's one- and two-block cases.
  std::string previous;
  for (std::size_t n : {55, 56, 63, 64, 65, 119, 120, 128}) {
    const std::string digest = sha256Hex(std::string(n, 'a'));
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_NE(digest, previous) << n;
    previous = digest;
  }
  // Known values from sha256sum for a 64-byte input.
  EXPECT_EQ(sha256Hex(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// The two independent implementations agree on every length from 0 to 300 bytes (every padding
// case, one to five blocks) of a pattern that is not one letter repeated.
TEST(PortableSha256, AgreesWithTheProgramsOwnDigest) {
  std::string bytes;
  for (std::size_t n = 0; n <= 300; ++n) {
    EXPECT_EQ(sha256Hex(bytes), integrity::sha256Of(std::string_view(bytes)).hex()) << n;
    bytes.push_back(static_cast<char>((n * 151 + 7) & 0xFF));
  }
}

}  // namespace

}  // namespace tesselon::portable
