// PAR2 2.0's Reed-Solomon code over GF(2^16): recovery slices from input slices, and the
// rebuilding of lost input slices from the others and the recovery slices.
//
// Input slice i has the constant c_i = 2^n_i, n_i the i-th positive integer divisible by none of
// 3, 5, 17 and 257 (the factors of 65535, so that every c_i generates the whole group). The
// recovery slice of exponent e is, word by word, the sum over i of c_i^e * slice_i, the slices
// being 16-bit little-endian words and padded with zeros to the slice size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tesselon {

namespace recovery {

// c_i for input slice `index` in [0, 32768) (gf16::inputConstant); Par2Error beyond.
std::uint16_t inputConstant(std::int64_t index);

// Sums the recovery slices of a set of exponents over one window of the slice: the bytes at
// offsets [windowBegin, windowBegin + windowLength) of every slice. A window smaller than the
// slice lets a caller bound memory with several passes; the whole slice makes one.
class Encoder {
 public:
  // `windowBegin` and `windowLength` are even. Holds exponents.size() * windowLength bytes.
  Encoder(std::vector<std::uint32_t> exponents, std::int64_t windowBegin,
          std::int64_t windowLength);

  // Adds `bytes`, found at `offset` within input slice `sliceIndex`; what lies outside the window
  // is ignored. Any order, any offsets and lengths (odd ones included), each byte of a slice once.
  // Safe to call from several threads at once.
  void add(std::int64_t sliceIndex, std::int64_t offset, std::span<const std::byte> bytes);

  const std::vector<std::uint32_t>& exponents() const { return exponents_; }
  // The window of recovery slice `k` (of exponents()[k]); complete once every add has returned.
  std::span<const std::byte> recovery(std::size_t k) const;

 private:
  void addWords(std::size_t k, std::uint16_t factor, std::int64_t at,
                std::span<const std::byte> words);

  std::vector<std::uint32_t> exponents_;
  std::int64_t windowBegin_;
  std::int64_t windowLength_;
  std::vector<std::vector<std::byte>> recovery_;
  // One lock per stripe of each recovery window, so that threads adding different slices rarely
  // wait for each other.
  std::int64_t stripes_;
  std::unique_ptr<std::mutex[]> locks_;
};

// Rebuilds lost input slices. Construction chooses, among the recovery slices at hand, one per
// lost slice whose equations can be solved, and solves them; run() then streams through the
// slices in chunks, so that memory stays bounded whatever the slice size.
class Decoder {
 public:
  // `missing`: the input slices to rebuild (distinct, below sliceCount). `available`: the
  // exponents of the recovery slices at hand. Throws Par2Error when fewer than missing.size() of
  // them give a solvable system (too few, or a combination that the code cannot solve), and for
  // more than 4096 lost slices (the matrices would pass 64 MiB).
  Decoder(std::int64_t sliceSize, std::int64_t sliceCount, std::vector<std::int64_t> missing,
          std::vector<std::uint32_t> available);

  // Indices into `available` of the recovery slices that the solution reads.
  const std::vector<std::size_t>& used() const { return used_; }
  // The weight of used recovery slice `r` (its sum with every sound slice's share taken out) in
  // lost slice `j` (the j-th of `missing`): lost_j = sum over r of weight(j, r) * that sum.
  std::uint16_t weight(std::size_t j, std::size_t r) const { return inverse_.at(j).at(r); }

  struct Io {
    // Fills `out` with the bytes of sound input slice `slice` from `offset` (zeros past its file's
    // end).
    std::function<void(std::int64_t slice, std::int64_t offset, std::span<std::byte> out)>
        readInput;
    // Where given, used instead of readInput for a batch of sound slices at once: outs[k] filled
    // as readInput(slices[k], offset, outs[k]) would fill it.
    std::function<void(std::span<const std::int64_t> slices, std::int64_t offset,
                       std::span<const std::span<std::byte>> outs)>
        readInputs;
    // Fills `out` with the data of recovery slice `available[index]` from `offset`.
    std::function<void(std::size_t index, std::int64_t offset, std::span<std::byte> out)>
        readRecovery;
    // Takes the rebuilt bytes of lost slice `slice` at `offset`; each byte of each lost slice is
    // given once, chunk by chunk front to back.
    std::function<void(std::int64_t slice, std::int64_t offset, std::span<const std::byte> bytes)>
        writeMissing;
  };

  // Rebuilds every lost slice, holding about `memoryBudget` bytes (at least two 4 KiB chunks per
  // lost slice), the arithmetic shared among up to `threads` threads (0: one per core). The
  // callbacks are called one at a time: with `threads` 1 all on the calling thread; otherwise the
  // reads of sound slices (readInput, readInputs) may run on a thread of the decoder's own, each
  // batch while the one before is multiplied. With `upTo` above 0, only the first `upTo` bytes
  // of each lost slice are rebuilt (and only those of the other slices read). Throws what the
  // callbacks throw, once no callback runs any more.
  void run(const Io& io, std::size_t memoryBudget = 64 * 1024 * 1024, unsigned threads = 1,
           std::int64_t upTo = 0) const;

 private:
  std::int64_t sliceSize_;
  std::int64_t sliceCount_;
  std::vector<std::int64_t> missing_;
  std::vector<std::uint32_t> available_;
  std::vector<std::size_t> used_;
  // inverse_[j][r]: the weight of used recovery slice r in lost slice j.
  std::vector<std::vector<std::uint16_t>> inverse_;
};

}  // namespace recovery

}  // namespace tesselon
