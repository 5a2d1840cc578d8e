// The PAR2 Reed-Solomon encoder and decoder on the region kernel of gf16.
#include "recovery/reed_solomon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "recovery/gf16.h"
#include "recovery/par2_error.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::int64_t kConstantCount = gf16::kMaxInputSlices;
// Sound slices read at once in each chunk of a decoding, for the kernel to take together.
constexpr std::size_t kSourcesAtOnce = 16;
constexpr std::int64_t kStripeBytes = 1024 * 1024;
constexpr std::int64_t kMinChunk = 4096;

// The most lost slices one decoder solves for: its matrices take 4 * m * m bytes, 64 MiB here.
constexpr std::size_t kMaxLost = 4096;

// dst ^= f * src over rows of the matrices, with the region kernel where the host keeps 16-bit
// words little-endian, as the kernel reads them.
void addRow(std::uint16_t f, const std::vector<std::uint16_t>& src,
            std::vector<std::uint16_t>& dst) {
  if constexpr (std::endian::native == std::endian::little) {
    gf16::multiplyAdd(f, std::as_bytes(std::span(src)), std::as_writable_bytes(std::span(dst)));
  } else {
    for (std::size_t j = 0; j < dst.size(); ++j) dst[j] ^= gf16::multiply(f, src[j]);
  }
}

// Inverts the square matrix `a` (rows: recovery slices, columns: lost slices) by Gauss-Jordan
// elimination into `inv`; false, `inv` of no use, when it is singular. Row j of the inverse
// weighs the recovery rows for lost slice j: a * x = t gives x = inv * t.
bool invert(std::vector<std::vector<std::uint16_t>> a,
            std::vector<std::vector<std::uint16_t>>& inv) {
  const std::size_t m = a.size();
  inv.assign(m, std::vector<std::uint16_t>(m));
  for (std::size_t i = 0; i < m; ++i) inv[i][i] = 1;
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t p = col;
    while (p < m && a[p][col] == 0) ++p;
    if (p == m) return false;
    std::swap(a[p], a[col]);
    std::swap(inv[p], inv[col]);
    const std::uint16_t scale = gf16::inverse(a[col][col]);
    for (std::size_t j = 0; j < m; ++j) {
      a[col][j] = gf16::multiply(a[col][j], scale);
      inv[col][j] = gf16::multiply(inv[col][j], scale);
    }
    for (std::size_t r = 0; r < m; ++r) {
      if (r == col || a[r][col] == 0) continue;
      const std::uint16_t f = a[r][col];
      addRow(f, a[col], a[r]);
      addRow(f, inv[col], inv[r]);
    }
  }
  return true;
}

}  // namespace

std::uint16_t inputConstant(std::int64_t index) {
  if (index < 0 || index >= kConstantCount) {
    throw Par2Error("input slice " + std::to_string(index) + " is beyond the format's " +
                    std::to_string(kConstantCount));
  }
  return gf16::inputConstant(static_cast<std::uint32_t>(index));
}

Encoder::Encoder(std::vector<std::uint32_t> exponents, std::int64_t windowBegin,
                 std::int64_t windowLength)
    : exponents_(std::move(exponents)), windowBegin_(windowBegin), windowLength_(windowLength) {
  if (windowBegin < 0 || windowLength < 0 || windowBegin % 2 != 0 || windowLength % 2 != 0) {
    throw Par2Error("a recovery window must start and end on a 16-bit word");
  }
  recovery_.assign(exponents_.size(),
                   std::vector<std::byte>(static_cast<std::size_t>(windowLength)));
  stripes_ = std::max<std::int64_t>(1, (windowLength + kStripeBytes - 1) / kStripeBytes);
  locks_ = std::make_unique<std::mutex[]>(exponents_.size() * static_cast<std::size_t>(stripes_));
}

std::span<const std::byte> Encoder::recovery(std::size_t k) const { return recovery_.at(k); }

void Encoder::addWords(std::size_t k, std::uint16_t factor, std::int64_t at,
                       std::span<const std::byte> words) {
  // `at` is even and relative to the window; the words are split at stripe edges.
  while (!words.empty()) {
    const std::int64_t stripe = at / kStripeBytes;
    const auto part = static_cast<std::size_t>(
        std::min<std::int64_t>((stripe + 1) * kStripeBytes - at, words.size()));
    {
      std::lock_guard<std::mutex> hold(locks_[k * static_cast<std::size_t>(stripes_) + stripe]);
      gf16::multiplyAdd(factor, words.first(part),
                        std::span(recovery_[k]).subspan(static_cast<std::size_t>(at), part));
    }
    at += static_cast<std::int64_t>(part);
    words = words.subspan(part);
  }
}

void Encoder::add(std::int64_t sliceIndex, std::int64_t offset, std::span<const std::byte> bytes) {
  const std::uint16_t constant = inputConstant(sliceIndex);
  // Clip to the window.
  std::int64_t begin = std::max(offset, windowBegin_);
  const std::int64_t end =
      std::min(offset + static_cast<std::int64_t>(bytes.size()), windowBegin_ + windowLength_);
  if (begin >= end) return;
  bytes = bytes.subspan(static_cast<std::size_t>(begin - offset),
                        static_cast<std::size_t>(end - begin));
  // A byte alone in its word is added as the word it would make with a zero beside it: the
  // product is linear, so the two halves of a word may arrive in different calls.
  std::array<std::byte, 2> head{}, tail{};
  std::span<const std::byte> headWord, tailWord;
  if (begin % 2 != 0) {
    head[1] = bytes[0];
    headWord = head;
    bytes = bytes.subspan(1);
  }
  if (bytes.size() % 2 != 0) {
    tail[0] = bytes.back();
    tailWord = tail;
    bytes = bytes.first(bytes.size() - 1);
  }
  const std::int64_t wordsAt = begin + (begin % 2) - windowBegin_;
  // Threads adding different slices start on different recovery slices, to spread the locks.
  const std::size_t count = exponents_.size();
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t k = (n + static_cast<std::size_t>(sliceIndex)) % count;
    const std::uint16_t factor = gf16::power(constant, exponents_[k]);
    if (!headWord.empty()) addWords(k, factor, begin - 1 - windowBegin_, headWord);
    if (!bytes.empty()) addWords(k, factor, wordsAt, bytes);
    if (!tailWord.empty()) {
      addWords(k, factor, wordsAt + static_cast<std::int64_t>(bytes.size()), tailWord);
    }
  }
}

Decoder::Decoder(std::int64_t sliceSize, std::int64_t sliceCount, std::vector<std::int64_t> missing,
                 std::vector<std::uint32_t> available)
    : sliceSize_(sliceSize),
      sliceCount_(sliceCount),
      missing_(std::move(missing)),
      available_(std::move(available)) {
  if (sliceSize <= 0 || sliceSize % 2 != 0) throw Par2Error("a slice size must be even");
  const std::size_t m = missing_.size();
  std::vector<std::int64_t> sorted = missing_;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    throw Par2Error("a lost slice is named twice");
  }
  for (std::int64_t slice : missing_) {
    if (slice < 0 || slice >= sliceCount_) throw Par2Error("a lost slice beyond the set");
  }
  if (m > kMaxLost) {
    throw Par2Error(std::to_string(m) + " slices are lost; one repair rebuilds at most " +
                    std::to_string(kMaxLost));
  }
  if (available_.size() < m) {
    throw Par2Error(std::to_string(m) + " slices are lost and only " +
                    std::to_string(available_.size()) + " recovery slices are at hand");
  }
  auto rowOf = [&](std::size_t r) {
    std::vector<std::uint16_t> row(m);
    for (std::size_t j = 0; j < m; ++j) {
      row[j] = gf16::power(inputConstant(missing_[j]), available_[r]);
    }
    return row;
  };
  // The first m recovery slices nearly always do; only when they do not, choose again.
  std::vector<std::vector<std::uint16_t>> rows;
  for (std::size_t r = 0; r < m; ++r) rows.push_back(rowOf(r));
  if (invert(std::move(rows), inverse_)) {
    for (std::size_t r = 0; r < m; ++r) used_.push_back(r);
    return;
  }
  // Choose recovery slices one at a time, keeping each whose row is independent of the rows kept
  // so far (reduced against them, Gaussian elimination as it goes).
  std::vector<std::vector<std::uint16_t>> reduced;  // kept rows, each with its pivot column
  std::vector<std::size_t> pivots;
  rows.clear();
  for (std::size_t r = 0; r < available_.size() && used_.size() < m; ++r) {
    std::vector<std::uint16_t> row = rowOf(r);
    std::vector<std::uint16_t> work = row;
    for (std::size_t b = 0; b < reduced.size(); ++b) {
      const std::uint16_t x = work[pivots[b]];
      if (x == 0) continue;
      addRow(gf16::divide(x, reduced[b][pivots[b]]), reduced[b], work);
    }
    const auto pivot = std::find_if(work.begin(), work.end(), [](std::uint16_t v) { return v; });
    if (pivot == work.end()) continue;  // dependent on the rows kept: of no use
    pivots.push_back(static_cast<std::size_t>(pivot - work.begin()));
    reduced.push_back(std::move(work));
    rows.push_back(std::move(row));
    used_.push_back(r);
  }
  if (used_.size() < m) {
    throw Par2Error(std::to_string(m) + " slices are lost and the " +
                    std::to_string(available_.size()) +
                    " recovery slices at hand can rebuild only " + std::to_string(used_.size()));
  }
  reduced.clear();
  reduced.shrink_to_fit();
  // Regular, as every kept row was independent.
  invert(std::move(rows), inverse_);
}

void Decoder::run(const Io& io, std::size_t memoryBudget, unsigned threads,
                  std::int64_t upTo) const {
  const std::size_t m = missing_.size();
  if (m == 0) return;
  const std::int64_t end = upTo > 0 ? std::min(upTo, sliceSize_) : sliceSize_;
  // With more than one thread, the next batch of sound slices is read while this one is
  // multiplied: two batches held.
  const bool overlap = threads != 1;
  const std::size_t batches = overlap ? 2 : 1;
  // Per chunk: one sum per recovery slice, one output per lost slice, the batches of sound slices.
  std::int64_t chunk = static_cast<std::int64_t>(memoryBudget / (2 * m + batches * kSourcesAtOnce));
  chunk = std::clamp<std::int64_t>(chunk - chunk % 4, kMinChunk, std::max(sliceSize_, kMinChunk));
  chunk = std::min(chunk, sliceSize_);
  std::vector<std::int64_t> sound;
  {
    std::vector<bool> lost(static_cast<std::size_t>(sliceCount_));
    for (std::int64_t slice : missing_) lost[static_cast<std::size_t>(slice)] = true;
    for (std::int64_t i = 0; i < sliceCount_; ++i) {
      if (!lost[static_cast<std::size_t>(i)]) sound.push_back(i);
    }
  }
  std::vector<std::uint16_t> weights;  // inverse_ row by row, as the kernel takes factors
  for (const auto& row : inverse_) weights.insert(weights.end(), row.begin(), row.end());
  std::vector<std::vector<std::byte>> sums(m), outputs(m);
  std::vector<std::vector<std::byte>> batch[2];
  for (std::size_t b = 0; b < batches; ++b) batch[b].resize(kSourcesAtOnce);
  std::vector<std::uint16_t> factors;
  // Reads the sound slices from `first` on (a batch) at `at` into batch set `set`.
  auto readBatch = [&](std::size_t first, std::int64_t at, std::size_t length, std::size_t set) {
    const std::size_t count = std::min(kSourcesAtOnce, sound.size() - first);
    std::vector<std::span<std::byte>> outs;
    for (std::size_t c = 0; c < count; ++c) {
      batch[set][c].resize(length);
      outs.emplace_back(batch[set][c]);
    }
    if (io.readInputs) {
      io.readInputs(std::span(sound).subspan(first, count), at, outs);
    } else {
      for (std::size_t c = 0; c < count; ++c) io.readInput(sound[first + c], at, outs[c]);
    }
  };
  for (std::int64_t at = 0; at < end; at += chunk) {
    const auto length = static_cast<std::size_t>(std::min(chunk, end - at));
    std::vector<std::span<std::byte>> sumSpans, outputSpans;
    std::vector<std::span<const std::byte>> sumSources;
    // sums[r] = recovery slice r with every sound slice's share taken out: what is left is the
    // lost slices' share alone.
    for (std::size_t r = 0; r < m; ++r) {
      sums[r].resize(length);
      io.readRecovery(used_[r], at, sums[r]);
      sumSpans.emplace_back(sums[r]);
      sumSources.emplace_back(sums[r]);
    }
    std::size_t set = 0;
    if (!sound.empty()) readBatch(0, at, length, set);
    for (std::size_t first = 0; first < sound.size(); first += kSourcesAtOnce) {
      const std::size_t count = std::min(kSourcesAtOnce, sound.size() - first);
      const std::size_t next = first + kSourcesAtOnce;
      // The next batch read on a thread of its own while this one is multiplied; where none can
      // be started, after it.
      std::thread reader;
      std::exception_ptr readFailure;
      bool readAhead = false;
      if (overlap && next < sound.size()) {
        try {
          reader = std::thread([&, next] {
            try {
              readBatch(next, at, length, set ^ 1);
            } catch (...) {
              readFailure = std::current_exception();
            }
          });
          readAhead = true;
        } catch (const std::system_error&) {
        }
      }
      struct JoinReader {
        std::thread& thread;
        ~JoinReader() {
          if (thread.joinable()) thread.join();
        }
      } joinReader{reader};
      std::vector<std::span<const std::byte>> sources;
      for (std::size_t c = 0; c < count; ++c) {
        sources.emplace_back(std::span(batch[set][c]).first(length));
      }
      factors.resize(m * count);
      for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t c = 0; c < count; ++c) {
          factors[r * count + c] =
              gf16::power(inputConstant(sound[first + c]), available_[used_[r]]);
        }
      }
      gf16::multiplyAddMany(factors, sources, sumSpans, threads);
      if (reader.joinable()) reader.join();
      if (readFailure) std::rethrow_exception(readFailure);
      if (next < sound.size()) {
        if (readAhead) {
          set ^= 1;
        } else {
          readBatch(next, at, length, set);
        }
      }
    }
    for (std::size_t j = 0; j < m; ++j) {
      outputs[j].assign(length, std::byte{0});
      outputSpans.emplace_back(outputs[j]);
    }
    gf16::multiplyAddMany(weights, sumSources, outputSpans, threads);
    for (std::size_t j = 0; j < m; ++j) io.writeMissing(missing_[j], at, outputs[j]);
  }
}

}  // namespace recovery

}  // namespace tesselon
