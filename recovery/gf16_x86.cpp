// Region products on x86 with the split-table PSHUFB method: a source word's four nibbles each
// index a 16-entry table of products per result byte, and the four lookups XOR into the result.
// The words are first split into a vector of low bytes and one of high bytes and joined again
// after the lookups. Each function carries its instruction set in a target attribute, so the
// build needs no -march flag and a processor without it never runs it.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "recovery/gf16_kernels.h"

namespace tesselon::recovery::gf16 {

namespace {

// Within each 16-byte lane: the eight low bytes first, then the eight high bytes.
alignas(16) constexpr std::uint8_t kSplitBytes[16] = {0, 2, 4, 6, 8, 10, 12, 14,
                                                      1, 3, 5, 7, 9, 11, 13, 15};
// The inverse: eight low bytes and eight high bytes back into eight words.
alignas(16) constexpr std::uint8_t kJoinBytes[16] = {0, 8,  1, 9,  2, 10, 3, 11,
                                                     4, 12, 5, 13, 6, 14, 7, 15};

void xorBytes(const std::byte* src, std::byte* dst, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) dst[i] ^= src[i];
}

// The product by 1: dst ^= src.
__attribute__((target("ssse3"))) void xorRegionSsse3(const std::byte* src, std::byte* dst,
                                                     std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
  }
  xorBytes(src + i, dst + i, bytes - i);
}

__attribute__((target("avx2"))) void xorRegionAvx2(const std::byte* src, std::byte* dst,
                                                   std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i* d = reinterpret_cast<__m256i*>(dst + i);
    _mm256_storeu_si256(
        d, _mm256_xor_si256(_mm256_loadu_si256(d),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
  }
  xorBytes(src + i, dst + i, bytes - i);
}

__attribute__((target("ssse3"))) void multiplyAddSsse3Chunks(std::uint16_t factor,
                                                             const std::byte* src, std::byte* dst,
                                                             std::size_t chunks) {
  alignas(16) std::uint8_t tables[8][16];
  buildNibbleTables(factor, tables);
  __m128i t[8];
  for (int i = 0; i < 8; ++i) t[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables[i]));
  const __m128i split = _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitBytes));
  const __m128i join = _mm_load_si128(reinterpret_cast<const __m128i*>(kJoinBytes));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (std::size_t k = 0; k < chunks; ++k, src += 32, dst += 32) {
    const __m128i a =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), split);
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), split);
    const __m128i low = _mm_unpacklo_epi64(a, b);
    const __m128i high = _mm_unpackhi_epi64(a, b);
    const __m128i n0 = _mm_and_si128(low, nibble);
    const __m128i n1 = _mm_and_si128(_mm_srli_epi16(low, 4), nibble);
    const __m128i n2 = _mm_and_si128(high, nibble);
    const __m128i n3 = _mm_and_si128(_mm_srli_epi16(high, 4), nibble);
    const __m128i rl =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(t[0], n0), _mm_shuffle_epi8(t[2], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(t[4], n2), _mm_shuffle_epi8(t[6], n3)));
    const __m128i rh =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(t[1], n0), _mm_shuffle_epi8(t[3], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(t[5], n2), _mm_shuffle_epi8(t[7], n3)));
    const __m128i ra = _mm_shuffle_epi8(_mm_unpacklo_epi64(rl, rh), join);
    const __m128i rb = _mm_shuffle_epi8(_mm_unpackhi_epi64(rl, rh), join);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), ra));
    _mm_storeu_si128(d + 1, _mm_xor_si128(_mm_loadu_si128(d + 1), rb));
  }
}

__attribute__((target("avx2"))) void multiplyAddAvx2Chunks(std::uint16_t factor,
                                                           const std::byte* src, std::byte* dst,
                                                           std::size_t chunks) {
  alignas(16) std::uint8_t tables[8][16];
  buildNibbleTables(factor, tables);
  __m256i t[8];
  for (int i = 0; i < 8; ++i) {
    t[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables[i])));
  }
  const __m256i split =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSplitBytes)));
  const __m256i join =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kJoinBytes)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  for (std::size_t k = 0; k < chunks; ++k, src += 64, dst += 64) {
    const __m256i a =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), split);
    const __m256i b =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), split);
    // Per lane: the low bytes of eight words of `a` and eight of `b`; the joins below undo the
    // same order.
    const __m256i low = _mm256_unpacklo_epi64(a, b);
    const __m256i high = _mm256_unpackhi_epi64(a, b);
    const __m256i n0 = _mm256_and_si256(low, nibble);
    const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(low, 4), nibble);
    const __m256i n2 = _mm256_and_si256(high, nibble);
    const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(high, 4), nibble);
    const __m256i rl = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(t[0], n0), _mm256_shuffle_epi8(t[2], n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(t[4], n2), _mm256_shuffle_epi8(t[6], n3)));
    const __m256i rh = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(t[1], n0), _mm256_shuffle_epi8(t[3], n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(t[5], n2), _mm256_shuffle_epi8(t[7], n3)));
    const __m256i ra = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(rl, rh), join);
    const __m256i rb = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(rl, rh), join);
    __m256i* d = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), ra));
    _mm256_storeu_si256(d + 1, _mm256_xor_si256(_mm256_loadu_si256(d + 1), rb));
  }
}

using ChunkFunction = void (*)(std::uint16_t, const std::byte*, std::byte*, std::size_t);
using XorFunction = void (*)(const std::byte*, std::byte*, std::size_t);

// Whole chunks of `chunkBytes` in place, the tail through zero-padded copies so that every length
// takes the vector path; factors 0 and 1 need no tables.
template <std::size_t chunkBytes>
void multiplyAddChunked(ChunkFunction chunkFunction, XorFunction xorFunction, std::uint16_t factor,
                        const std::byte* src, std::byte* dst, std::size_t bytes) {
  if (factor == 0 || bytes == 0) return;
  if (factor == 1) {
    xorFunction(src, dst, bytes);
    return;
  }
  const std::size_t chunks = bytes / chunkBytes;
  const std::size_t whole = chunks * chunkBytes;
  if (chunks > 0) chunkFunction(factor, src, dst, chunks);
  const std::size_t tail = bytes - whole;
  if (tail == 0) return;
  std::byte paddedSrc[chunkBytes] = {};
  std::byte paddedDst[chunkBytes] = {};
  std::memcpy(paddedSrc, src + whole, tail);
  std::memcpy(paddedDst, dst + whole, tail);
  chunkFunction(factor, paddedSrc, paddedDst, 1);
  std::memcpy(dst + whole, paddedDst, tail);
}

// Bytes of each source in one block of the many-to-many path, and the sources per group: the
// group's blocks, split into low and high bytes (128 KB), stay in a core's second-level cache
// while every destination row takes them, and a row's tables for the group (8 KB) in the first.
constexpr std::size_t kManyBlockBytes = 4096;
constexpr std::size_t kManyBlockChunks = kManyBlockBytes / 64;
constexpr std::size_t kManyGroupSources = 32;

// Room for one 256-bit vector, for the heap buffers of vectors.
struct alignas(32) VectorStore {
  std::byte bytes[32];
};

}  // namespace

__attribute__((target("avx2"))) void multiplyAddManyAvx2(
    const std::uint16_t* factors, std::size_t factorStride, std::size_t rows, std::size_t cols,
    const std::byte* const* sources, std::byte* const* destinations, std::size_t bytes) {
  const std::size_t whole = bytes / 64 * 64;
  const __m256i splitMask =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSplitBytes)));
  const __m256i joinMask =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kJoinBytes)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // tables[(r * group + c) * 8 + i]: table i of the factor of row r and the group's source c.
  const std::unique_ptr<VectorStore[]> tableStore(new VectorStore[rows * kManyGroupSources * 8]);
  __m256i* tables = reinterpret_cast<__m256i*>(tableStore.get());
  // split[(k * group + c) * 2]: the low bytes, then the high bytes, of chunk k of source c.
  const std::unique_ptr<VectorStore[]> splitStore(
      new VectorStore[kManyBlockChunks * kManyGroupSources * 2]);
  __m256i* split = reinterpret_cast<__m256i*>(splitStore.get());

  for (std::size_t first = 0; first < cols; first += kManyGroupSources) {
    const std::size_t group = std::min(kManyGroupSources, cols - first);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < group; ++c) {
        alignas(16) std::uint8_t bytesOfTables[8][16];
        buildNibbleTables(factors[r * factorStride + first + c], bytesOfTables);
        __m256i* t = &tables[(r * kManyGroupSources + c) * 8];
        for (int i = 0; i < 8; ++i) {
          t[i] = _mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(bytesOfTables[i])));
        }
      }
    }
    for (std::size_t offset = 0; offset < whole; offset += kManyBlockBytes) {
      const std::size_t chunks = std::min(kManyBlockBytes, whole - offset) / 64;
      for (std::size_t c = 0; c < group; ++c) {
        const std::byte* s = sources[first + c] + offset;
        for (std::size_t k = 0; k < chunks; ++k, s += 64) {
          const __m256i a = _mm256_shuffle_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), splitMask);
          const __m256i b = _mm256_shuffle_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), splitMask);
          split[(k * kManyGroupSources + c) * 2] = _mm256_unpacklo_epi64(a, b);
          split[(k * kManyGroupSources + c) * 2 + 1] = _mm256_unpackhi_epi64(a, b);
        }
      }
      for (std::size_t r = 0; r < rows; ++r) {
        const __m256i* rowTables = &tables[r * kManyGroupSources * 8];
        std::byte* d = destinations[r] + offset;
        for (std::size_t k = 0; k < chunks; ++k, d += 64) {
          __m256i* dv = reinterpret_cast<__m256i*>(d);
          const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(dv), splitMask);
          const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(dv + 1), splitMask);
          __m256i accLow = _mm256_unpacklo_epi64(a, b);
          __m256i accHigh = _mm256_unpackhi_epi64(a, b);
          const __m256i* sv = &split[k * kManyGroupSources * 2];
          for (std::size_t c = 0; c < group; ++c) {
            const __m256i low = sv[2 * c];
            const __m256i high = sv[2 * c + 1];
            const __m256i n0 = _mm256_and_si256(low, nibble);
            const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(low, 4), nibble);
            const __m256i n2 = _mm256_and_si256(high, nibble);
            const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(high, 4), nibble);
            const __m256i* t = rowTables + c * 8;
            accLow = _mm256_xor_si256(
                accLow, _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(t[0], n0),
                                                          _mm256_shuffle_epi8(t[2], n1)),
                                         _mm256_xor_si256(_mm256_shuffle_epi8(t[4], n2),
                                                          _mm256_shuffle_epi8(t[6], n3))));
            accHigh = _mm256_xor_si256(
                accHigh, _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(t[1], n0),
                                                           _mm256_shuffle_epi8(t[3], n1)),
                                          _mm256_xor_si256(_mm256_shuffle_epi8(t[5], n2),
                                                           _mm256_shuffle_epi8(t[7], n3))));
          }
          _mm256_storeu_si256(
              dv, _mm256_shuffle_epi8(_mm256_unpacklo_epi64(accLow, accHigh), joinMask));
          _mm256_storeu_si256(
              dv + 1, _mm256_shuffle_epi8(_mm256_unpackhi_epi64(accLow, accHigh), joinMask));
        }
      }
    }
  }
  // The last words, fewer than one step, through the padded single-region path.
  if (whole < bytes) {
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        multiplyAddAvx2(factors[r * factorStride + c], sources[c] + whole, destinations[r] + whole,
                        bytes - whole);
      }
    }
  }
}

bool ssse3Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool avx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

void multiplyAddSsse3(std::uint16_t factor, const std::byte* src, std::byte* dst,
                      std::size_t bytes) {
  multiplyAddChunked<32>(multiplyAddSsse3Chunks, xorRegionSsse3, factor, src, dst, bytes);
}

void multiplyAddAvx2(std::uint16_t factor, const std::byte* src, std::byte* dst,
                     std::size_t bytes) {
  multiplyAddChunked<64>(multiplyAddAvx2Chunks, xorRegionAvx2, factor, src, dst, bytes);
}

}  // namespace tesselon::recovery::gf16

#endif
