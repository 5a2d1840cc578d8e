// Region products on x86 with the split-table PSHUFB method: a source word's four nibbles each
// index a 16-entry table of products per result byte, and the four lookups XOR into the result.
// The words are first split into a vector of low bytes and one of high bytes and joined again
// after the lookups. Each function carries its instruction set in a target attribute, so the
// build needs no -march flag and a processor without it never runs it.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#include "recovery/gf16_kernels.h"
#include "recovery/gf16_x86_shuffles.h"

namespace tesselon::recovery::gf16 {

namespace {

// Finishes the bytes left over by the vector loops. It has no target attribute and works byte by
// byte, so any length will do, including 0.
void xorBytes(const std::byte* src, std::byte* dst, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) dst[i] ^= src[i];
}

// The product by 1: dst ^= src.
__attribute__((target("ssse3"))) void xorRegionSsse3(const std::byte* src, std::byte* dst,
                                                     std::size_t bytes) {
  // Unaligned loads and stores let the regions start at any address. Both operands are read before
  // the store, so src and dst may be the same region, which then becomes zero.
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

// Handles `chunks` pieces of 32 bytes, 16 words each; the caller deals with any remainder. Table 2
// * i gives the low result byte for nibble i of the word and table 2 * i + 1 the high one.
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
    // After the split, each vector holds eight low bytes and then eight high bytes. Joining the
    // lower halves gathers the low bytes of all 16 words, and the upper halves their high bytes,
    // so a nibble position fills a whole vector.
    const __m128i low = _mm_unpacklo_epi64(a, b);
    const __m128i high = _mm_unpackhi_epi64(a, b);
    const __m128i n0 = _mm_and_si128(low, nibble);
    // There is no byte-wise shift, so the 16-bit shift drags bits in from the neighbouring byte
    // and the mask removes them. Bytes 0x12 and 0xAB form 0xAB12, which shifts to 0x0AB1 and masks
    // to 0x01 and 0x0A. The mask also keeps bit 7 clear, and PSHUFB would return 0 for an index
    // with that bit set.
    const __m128i n1 = _mm_and_si128(_mm_srli_epi16(low, 4), nibble);
    const __m128i n2 = _mm_and_si128(high, nibble);
    const __m128i n3 = _mm_and_si128(_mm_srli_epi16(high, 4), nibble);
    // For the word 0xAB12 the indexes n0 to n3 are 2, 1, 0xB and 0xA. The product is linear over
    // XOR, so the four partial products add up to factor * 0xAB12, its low bytes here and its high
    // bytes in rh.
    const __m128i rl =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(t[0], n0), _mm_shuffle_epi8(t[2], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(t[4], n2), _mm_shuffle_epi8(t[6], n3)));
    const __m128i rh =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(t[1], n0), _mm_shuffle_epi8(t[3], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(t[5], n2), _mm_shuffle_epi8(t[7], n3)));
    // Puts eight low result bytes beside their eight high ones, and the join shuffle interleaves
    // them into little-endian words in source order.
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
    // The 256-bit shuffle looks up within each 128-bit lane separately, so both lanes need their
    // own copy of the 16-entry table. The split and join patterns are doubled for the same reason.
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
    // In the first lane this holds the high bytes of words 0 to 7 and 16 to 23 of the chunk, in
    // the second those of 8 to 15 and 24 to 31. The 64-bit unpacks below work per lane too, so ra
    // gets words 0 to 15 back in order and no cross-lane permute is needed.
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
  // A product by 0 adds nothing, so dst stays as it is.
  if (factor == 0 || bytes == 0) return;
  if (factor == 1) {
    xorFunction(src, dst, bytes);
    return;
  }
  // For 300 bytes and 64-byte chunks this gives 4 chunks, 256 whole bytes and a tail of 44.
  const std::size_t chunks = bytes / chunkBytes;
  const std::size_t whole = chunks * chunkBytes;
  // The chunk functions build their tables before looking at the count, so the check spares that
  // work when the region is all tail.
  if (chunks > 0) chunkFunction(factor, src, dst, chunks);
  const std::size_t tail = bytes - whole;
  if (tail == 0) return;
  std::byte paddedSrc[chunkBytes] = {};
  std::byte paddedDst[chunkBytes] = {};
  std::memcpy(paddedSrc, src + whole, tail);
  std::memcpy(paddedDst, dst + whole, tail);
  // Zero padding multiplies to zero, and only `tail` bytes are copied back, so nothing past the
  // region is read or written. The tables are built a second time for this one chunk.
  chunkFunction(factor, paddedSrc, paddedDst, 1);
  std::memcpy(dst + whole, paddedDst, tail);
}

}  // namespace

bool ssse3Supported() {
  // Fills in the processor data that __builtin_cpu_supports reads. The call matters when this runs
  // before the runtime's own constructors have done so, and repeating it does no harm.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool avx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

void multiplyAddSsse3(std::uint16_t factor, const std::byte* src, std::byte* dst,
                      std::size_t bytes) {
  // The template argument must equal the bytes the chunk function consumes per chunk, 32 here and
  // 64 for AVX2, or the tail would start in the wrong place.
  multiplyAddChunked<32>(multiplyAddSsse3Chunks, xorRegionSsse3, factor, src, dst, bytes);
}

void multiplyAddAvx2(std::uint16_t factor, const std::byte* src, std::byte* dst,
                     std::size_t bytes) {
  multiplyAddChunked<64>(multiplyAddAvx2Chunks, xorRegionAvx2, factor, src, dst, bytes);
}

}  // namespace tesselon::recovery::gf16

#endif
