// A repair inside the caller's pass over the sound files.
#include "recovery/one_pass_repair.h"

#include <algorithm>
#include <limits>

#include "recovery/gf16.h"
#include "recovery/par2_error.h"

namespace tesselon {

namespace recovery {
namespace {

// finish works in steps of this size, so its buffers need about 2 MiB per lost slice at most,
// however large the slices are. Being even, it never cuts a two-byte word in half.
constexpr std::int64_t kChunk = 1024 * 1024;

}  // namespace

// Accepts a loss only if each unsound file is exactly one slice long and there are at least as
// many recovery slices as lost files. The slice size is checked first because it is divided by
// below.
bool OnePassRepair::suits(const ReadSet& read, const SetCheck& check, std::int64_t memory) {
  const Par2Set& set = read.set;
  if (check.fileSound.size() != set.files.size() || set.sliceSize <= 0) return false;
  std::int64_t lost = 0;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (check.fileSound[f]) continue;
    if (slicesOf(set.files[f].length, set.sliceSize) != 1) return false;
    ++lost;
  }
  // The two counts differ if a slice is reported lost outside these files, and then the
  // one-slice-per-file plan does not hold.
  if (lost == 0 || lost != static_cast<std::int64_t>(check.lostSlices.size())) return false;
  if (lost > static_cast<std::int64_t>(read.recoverySlices.size())) return false;
  // Dividing the memory avoids the overflow that lost * sliceSize could meet.
  return lost <= memory / set.sliceSize;
}

OnePassRepair::OnePassRepair(const ReadSet& read, const SetCheck& check)
    : read_(read), added_(read.set.files.size()) {
  const Par2Set& set = read.set;
  // The largest possible limit switches off the memory test here, so a caller that cares about
  // memory has to ask suits itself.
  if (!suits(read, check, std::numeric_limits<std::int64_t>::max())) {
    throw Par2Error("the loss cannot be rebuilt in one pass");
  }
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (check.fileSound[f]) continue;
    if (const auto reason = unsafeNameReason(set.files[f].name)) {
      throw Par2Error("a file of the set cannot be rebuilt: " + *reason);
    }
    // Both lists grow together, so index j means the same lost file in lost_, in missing_ and in
    // the weights.
    lost_.push_back(f);
    missing_.push_back(set.files[f].firstSlice);
  }
  std::vector<std::uint32_t> exponents;
  for (const FoundRecoverySlice& r : read.recoverySlices) exponents.push_back(r.exponent);
  decoder_.emplace(set.sliceSize, set.sliceCount, missing_, exponents);
  std::vector<std::uint32_t> used;
  // used() holds positions in recoverySlices. The encoder gets their exponents in that order, so
  // its sum r belongs to recovery slice used()[r], as finish relies on.
  for (std::size_t r : decoder_->used()) used.push_back(exponents[r]);
  sums_ = std::make_unique<Encoder>(std::move(used), 0, set.sliceSize);
}

void OnePassRepair::add(std::size_t file, std::int64_t offset, std::span<const std::byte> bytes) {
  const Par2Set& set = read_.set;
  // Bytes of a lost file are ignored, so they never reach the sums.
  if (std::find(lost_.begin(), lost_.end(), file) != lost_.end()) return;
  const SetFile& f = set.files.at(file);
  added_[file].fetch_add(static_cast<std::int64_t>(bytes.size()));
  // A sound file's share goes to the sums slice by slice; what lies past its length (a file
  // that grew) is no slice's, and shows in added().
  while (!bytes.empty() && offset < f.length) {
    // With slices of 100 bytes and a file of 320, a read of 200 bytes at 250 gives 50 bytes to
    // slice 2 and 20 to slice 3. The other 130 are only counted.
    const std::int64_t slice = offset / set.sliceSize;
    const std::int64_t within = offset % set.sliceSize;
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        {static_cast<std::int64_t>(bytes.size()), set.sliceSize - within, f.length - offset}));
    sums_->add(f.firstSlice + slice, within, bytes.first(part));
    bytes = bytes.subspan(part);
    offset += static_cast<std::int64_t>(part);
  }
}

// Call this after the sound files have been passed to add. A byte count that differs from a file's
// length, short or long, stops the repair before take is called.
void OnePassRepair::finish(
    std::span<const ByteSource* const> sources,
    const std::function<void(std::size_t, std::int64_t, std::span<const std::byte>)>& take,
    unsigned threads) const {
  const Par2Set& set = read_.set;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (std::find(lost_.begin(), lost_.end(), f) != lost_.end()) continue;
    if (added_[f].load() != set.files[f].length) {
      throw Par2Error("\"" + set.files[f].name + "\" was not read whole for the repair");
    }
  }
  const std::size_t m = lost_.size();
  std::int64_t longest = 0;
  for (std::size_t f : lost_) longest = std::max(longest, set.files[f].length);
  std::vector<std::uint16_t> weights;
  for (std::size_t j = 0; j < m; ++j) {
    // Row by row, one row per lost file and one column per recovery slice, matching the order of
    // outputSpans and sumSources.
    for (std::size_t r = 0; r < m; ++r) weights.push_back(decoder_->weight(j, r));
  }
  std::vector<std::vector<std::byte>> sums(m), outputs(m);
  for (std::int64_t at = 0; at < longest; at += kChunk) {
    // Even: the slice size is, and so is every chunk but a last one cut by the slice's end.
    auto length = static_cast<std::size_t>(std::min(kChunk, set.sliceSize - at));
    // Rounds the rest of the longest lost file up to an even count: 5 bytes left give 6, and 4
    // stay 4.
    length = std::min(length, static_cast<std::size_t>(longest - at + 1) & ~std::size_t{1});
    std::vector<std::span<const std::byte>> sumSources;
    std::vector<std::span<std::byte>> outputSpans;
    // sums[r] = recovery slice r with every sound slice's share taken out: the lost slices' share.
    for (std::size_t r = 0; r < m; ++r) {
      const FoundRecoverySlice& slice = read_.recoverySlices[decoder_->used()[r]];
      sums[r].resize(length);
      sources[slice.source]->readAt(slice.dataOffset + at, sums[r]);
      const std::span<const std::byte> sound =
          sums_->recovery(r).subspan(static_cast<std::size_t>(at), length);
      gf16::multiplyAdd(1, sound, sums[r]);  // adding is XOR, in the vector kernel
      sumSources.emplace_back(sums[r]);
    }
    for (std::size_t j = 0; j < m; ++j) {
      // multiplyAddMany XORs into its destinations, so each step must start from zeros.
      outputs[j].assign(length, std::byte{0});
      outputSpans.emplace_back(outputs[j]);
    }
    gf16::multiplyAddMany(weights, sumSources, outputSpans, threads);
    for (std::size_t j = 0; j < m; ++j) {
      const std::int64_t fileLength = set.files[lost_[j]].length;
      // The loop runs to the longest lost file, so shorter ones may already be complete.
      if (at >= fileLength) continue;
      // Drops the rounding byte and the slice's padding, so take sees only bytes within the file's
      // length.
      const auto real = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(length), fileLength - at));
      take(lost_[j], at, std::span<const std::byte>(outputs[j]).first(real));
    }
  }
}

}  // namespace recovery

}  // namespace tesselon
