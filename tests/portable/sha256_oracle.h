// SHA-256 written out from FIPS 180-4 for the end-to-end suites: the oracle that checks the
// checksum files tesselon-cli writes. It is kept beside the program's own digest
// (integrity/sha256.h, over CNG on Windows and libcrypto on Linux, both in the runners) on
// purpose: the program under test computes its checksums through that code, so an oracle built
// on it would agree with any fault of it (the hex, the parts fed in, a backend's misuse). Both
// are held to the published vectors, and to each other on every length around the blocks.
#pragma once

#include <string>
#include <string_view>

namespace tesselon::portable {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace tesselon::portable
