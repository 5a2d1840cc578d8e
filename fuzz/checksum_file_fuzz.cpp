// Fuzz target: the checksum-file reader. Whatever it accepts, the writer writes back as a text
// that reads as the same entries; whatever it refuses, it refuses with a RuntimeFailure.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "integrity/checksum_file.h"
#include "platform/failure.h"

using namespace tesselon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<integrity::ChecksumEntry> entries;
  try {
    entries = integrity::parseChecksumText(text);
  } catch (const RuntimeFailure&) {
    return 0;
  }
  FUZZ_CHECK(!entries.empty(), "accepted without an entry");
  const std::string written = integrity::checksumText(entries);
  std::vector<integrity::ChecksumEntry> back;
  try {
    back = integrity::parseChecksumText(written);
  } catch (const RuntimeFailure& f) {
    FUZZ_CHECK(false, "our own text refused: " + std::string(f.reason()) + "\n" + shown(written));
  }
  FUZZ_CHECK(back == entries, "read back differently: " + shown(written));
  for (const integrity::ChecksumEntry& e : entries) {
    FUZZ_CHECK(!e.name.empty(), "an entry without a name");
  }
  // Written once more, the text is the same: the writer has one form for each entry.
  FUZZ_CHECK(integrity::checksumText(back) == written,
             "a second writing differs: " + shown(written));
  return 0;
}
