// SHA-256 written out from FIPS 180-4 for the end-to-end suites: the oracle that checks the
// checksum files tesselon-cli writes, independent of the program's own digest code and of any
// library (the Windows runner has none).
#pragma once

#include <string>
#include <string_view>

namespace tesselon::portable {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace tesselon::portable
