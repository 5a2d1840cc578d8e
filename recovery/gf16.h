// Arithmetic in GF(2^16) as PAR2 2.0 defines it, the whole cost of making and using recovery
// data: single products, and the region product `dst ^= factor * src` over slices of 16-bit
// little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tesselon::recovery::gf16 {

// The field's generator polynomial, x^16 + x^12 + x^3 + x + 1; the element 2 (the polynomial x)
// generates the multiplicative group, so every nonzero element is a power of 2.
inline constexpr std::uint32_t kPolynomial = 0x1100B;
// The number of nonzero elements, the order of the multiplicative group.
inline constexpr std::uint32_t kGroupOrder = 65535;

// Addition and subtraction are both XOR; the rest are these.
std::uint16_t multiply(std::uint16_t a, std::uint16_t b);
// a / b; `b` must not be 0 (the result is then unspecified, never a crash).
std::uint16_t divide(std::uint16_t a, std::uint16_t b);
// base^exponent, with 0^0 = 1.
std::uint16_t power(std::uint16_t base, std::uint32_t exponent);
// 1 / a; `a` must not be 0 (0 gives 0).
std::uint16_t inverse(std::uint16_t a);
// The base-2 logarithm of a nonzero `a`, in [0, 65534]; 2^log(a) == a.
std::uint32_t log(std::uint16_t a);
// 2^exponent.
std::uint16_t exp(std::uint32_t exponent);

// The most input slices a PAR2 set holds: the number of exponents in [0, 65535) that share no
// factor with 65535 = 3 * 5 * 17 * 257, each of which gives a generator of the group.
inline constexpr std::uint32_t kMaxInputSlices = 32768;

// The Reed-Solomon constant of input slice `sliceIndex` (0-based, below kMaxInputSlices, else
// std::out_of_range is thrown): 2^n for the sliceIndex-th exponent n, counted from 0, that is
// not a multiple of 3, 5, 17 or 257 (n = 1, 2, 4, 7, 8, 11, 13, 14, 16, ...). Recovery slice e
// holds the sum over the input slices i of inputConstant(i)^e * slice i.
std::uint16_t inputConstant(std::uint32_t sliceIndex);

// dst ^= factor * src, word by word. The words are 16-bit little-endian, as PAR2 stores them, on
// every host. `src` and `dst` have the same size, an even number of bytes (else
// std::invalid_argument is thrown and nothing is written), any alignment; they either are the
// same span or do not overlap. Uses the fastest kernel this processor runs.
void multiplyAdd(std::uint16_t factor, std::span<const std::byte> src, std::span<std::byte> dst);

// destinations[r] ^= the sum over c of factors[r * sources.size() + c] * sources[c], for every
// row r: what making recovery slices from data slices (or rebuilding lost ones) does. Every span
// has the same even size; factors.size() == destinations.size() * sources.size(), else
// std::invalid_argument is thrown. Destinations overlap neither each other nor any source.
// The work goes through the data in blocks that stay in the processor's caches, each source
// block read once for many destinations, and is shared among up to `threads` threads (0: one per
// core); a share whose thread cannot be started runs on the calling thread. Besides the caller's
// spans it uses at most about 700 KB per thread and a pointer per source and destination,
// whatever the size of the data.
void multiplyAddMany(std::span<const std::uint16_t> factors,
                     std::span<const std::span<const std::byte>> sources,
                     std::span<const std::span<std::byte>> destinations, unsigned threads = 1);

}  // namespace tesselon::recovery::gf16
