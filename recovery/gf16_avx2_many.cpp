// The many-to-many region product with AVX2, arranged so that the work per source word and
// destination row is eight table lookups and eight XORs and little else:
//  - each source block is split once into its four nibble vectors, for every destination row;
//  - each destination block is split once into low and high bytes, held in a first-level-cache
//    buffer while a group of sources adds into it, and joined back once;
//  - the eight tables of one (row, source) factor stay in registers over a whole block.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <memory>

#include "recovery/gf16_kernels.h"
#include "recovery/gf16_x86_shuffles.h"

namespace tesselon::recovery::gf16 {

namespace {

// Bytes of each source and destination in one block (32 steps of 64 bytes): a source's nibbles
// (4 KB) and the split blocks of kRowsAtOnce destinations (8 KB) stay in the first-level cache.
constexpr std::size_t kBlockBytes = 2048;
constexpr std::size_t kBlockSteps = kBlockBytes / 64;
// Sources per group: the group's nibbles (128 KB) stay in a core's second-level cache while
// every destination row takes them.
constexpr std::size_t kGroupSources = 32;
constexpr std::size_t kRowsAtOnce = 4;
// Rows whose tables are held at once (8 KB each): more rows are taken this many at a time, each
// time preparing the sources again, which costs about 1% of the products of this many rows.
constexpr std::size_t kMostRows = 64;

// Room for one 256-bit vector, for the heap buffers of vectors.
struct alignas(32) VectorStore {
  std::byte bytes[32];
};

__attribute__((target("avx2"))) inline __m256i broadcastLane(const std::uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// acc[2k], acc[2k + 1] ^= the low and high bytes of factor * the words of step k, for the
// `steps` steps of nibbles (four vectors a step) and the factor's eight tables.
__attribute__((target("avx2"))) void addProducts(const __m256i* tables, const __m256i* nibbles,
                                                 __m256i* acc, std::size_t steps) {
  const __m256i t0 = tables[0], t1 = tables[1], t2 = tables[2], t3 = tables[3];
  const __m256i t4 = tables[4], t5 = tables[5], t6 = tables[6], t7 = tables[7];
  for (std::size_t k = 0; k < steps; ++k, nibbles += 4, acc += 2) {
    const __m256i n0 = nibbles[0], n1 = nibbles[1], n2 = nibbles[2], n3 = nibbles[3];
    const __m256i low = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(t0, n0), _mm256_shuffle_epi8(t2, n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(t4, n2), _mm256_shuffle_epi8(t6, n3)));
    const __m256i high = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(t1, n0), _mm256_shuffle_epi8(t3, n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(t5, n2), _mm256_shuffle_epi8(t7, n3)));
    acc[0] = _mm256_xor_si256(acc[0], low);
    acc[1] = _mm256_xor_si256(acc[1], high);
  }
}

}  // namespace

__attribute__((target("avx2"))) void multiplyAddManyAvx2(
    const std::uint16_t* factors, std::size_t factorStride, std::size_t rows, std::size_t cols,
    const std::byte* const* sources, std::byte* const* destinations, std::size_t bytes) {
  if (rows > kMostRows) {
    for (std::size_t r = 0; r < rows; r += kMostRows) {
      multiplyAddManyAvx2(factors + r * factorStride, factorStride, std::min(kMostRows, rows - r),
                          cols, sources, destinations + r, bytes);
    }
    return;
  }
  const std::size_t whole = bytes / 64 * 64;
  const __m256i splitMask = broadcastLane(kSplitBytes);
  const __m256i joinMask = broadcastLane(kJoinBytes);
  const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
  // tables[(r * kGroupSources + c) * 8 + i]: table i of row r's factor for the group's source c.
  const std::unique_ptr<VectorStore[]> tableStore(new VectorStore[rows * kGroupSources * 8]);
  auto* tables = reinterpret_cast<__m256i*>(tableStore.get());
  // nibbles[(c * kBlockSteps + k) * 4 + i]: nibble i of the words of step k of source c.
  const std::unique_ptr<VectorStore[]> nibbleStore(
      new VectorStore[kGroupSources * kBlockSteps * 4]);
  auto* nibbles = reinterpret_cast<__m256i*>(nibbleStore.get());
  // acc[(j * kBlockSteps + k) * 2]: low bytes, then high bytes, of step k of the j-th row at once.
  const std::unique_ptr<VectorStore[]> accStore(new VectorStore[kRowsAtOnce * kBlockSteps * 2]);
  auto* acc = reinterpret_cast<__m256i*>(accStore.get());

  for (std::size_t first = 0; first < cols; first += kGroupSources) {
    const std::size_t group = std::min(kGroupSources, cols - first);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < group; ++c) {
        std::uint8_t bytesOfTables[8][16];
        buildNibbleTables(factors[r * factorStride + first + c], bytesOfTables);
        __m256i* t = &tables[(r * kGroupSources + c) * 8];
        for (int i = 0; i < 8; ++i) t[i] = broadcastLane(bytesOfTables[i]);
      }
    }
    for (std::size_t offset = 0; offset < whole; offset += kBlockBytes) {
      const std::size_t steps = std::min(kBlockBytes, whole - offset) / 64;
      for (std::size_t c = 0; c < group; ++c) {
        const std::byte* s = sources[first + c] + offset;
        __m256i* n = &nibbles[c * kBlockSteps * 4];
        for (std::size_t k = 0; k < steps; ++k, s += 64, n += 4) {
          const __m256i a = _mm256_shuffle_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), splitMask);
          const __m256i b = _mm256_shuffle_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), splitMask);
          // Per lane: the low bytes of eight words of `a` and eight of `b`; the join below undoes
          // the same order.
          const __m256i low = _mm256_unpacklo_epi64(a, b);
          const __m256i high = _mm256_unpackhi_epi64(a, b);
          n[0] = _mm256_and_si256(low, nibbleMask);
          n[1] = _mm256_and_si256(_mm256_srli_epi16(low, 4), nibbleMask);
          n[2] = _mm256_and_si256(high, nibbleMask);
          n[3] = _mm256_and_si256(_mm256_srli_epi16(high, 4), nibbleMask);
        }
      }
      for (std::size_t r0 = 0; r0 < rows; r0 += kRowsAtOnce) {
        const std::size_t together = std::min(kRowsAtOnce, rows - r0);
        for (std::size_t j = 0; j < together; ++j) {
          const auto* d = reinterpret_cast<const __m256i*>(destinations[r0 + j] + offset);
          __m256i* a = &acc[j * kBlockSteps * 2];
          for (std::size_t k = 0; k < steps; ++k, d += 2, a += 2) {
            const __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(d), splitMask);
            const __m256i y = _mm256_shuffle_epi8(_mm256_loadu_si256(d + 1), splitMask);
            a[0] = _mm256_unpacklo_epi64(x, y);
            a[1] = _mm256_unpackhi_epi64(x, y);
          }
        }
        for (std::size_t c = 0; c < group; ++c) {
          for (std::size_t j = 0; j < together; ++j) {
            addProducts(&tables[((r0 + j) * kGroupSources + c) * 8], &nibbles[c * kBlockSteps * 4],
                        &acc[j * kBlockSteps * 2], steps);
          }
        }
        for (std::size_t j = 0; j < together; ++j) {
          auto* d = reinterpret_cast<__m256i*>(destinations[r0 + j] + offset);
          const __m256i* a = &acc[j * kBlockSteps * 2];
          for (std::size_t k = 0; k < steps; ++k, d += 2, a += 2) {
            _mm256_storeu_si256(d,
                                _mm256_shuffle_epi8(_mm256_unpacklo_epi64(a[0], a[1]), joinMask));
            _mm256_storeu_si256(d + 1,
                                _mm256_shuffle_epi8(_mm256_unpackhi_epi64(a[0], a[1]), joinMask));
          }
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

}  // namespace tesselon::recovery::gf16

#endif
