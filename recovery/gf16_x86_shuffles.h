// The byte shuffles that turn 16-bit little-endian words into a lane of low bytes and a lane of
// high bytes and back, shared by the x86 kernels.
#pragma once

#include <cstdint>

namespace tesselon::recovery::gf16 {

// Within each 16-byte lane: the eight low bytes first, then the eight high bytes.
alignas(16) inline constexpr std::uint8_t kSplitBytes[16] = {0, 2, 4, 6, 8, 10, 12, 14,
                                                             1, 3, 5, 7, 9, 11, 13, 15};
// The inverse: eight low bytes and eight high bytes back into eight words.
alignas(16) inline constexpr std::uint8_t kJoinBytes[16] = {0, 8,  1, 9,  2, 10, 3, 11,
                                                            4, 12, 5, 13, 6, 14, 7, 15};

}  // namespace tesselon::recovery::gf16
