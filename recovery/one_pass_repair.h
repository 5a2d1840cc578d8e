// A repair made inside the caller's own pass over the sound files of a set: each sound byte is
// added once, as the caller reads it for its own ends (a join copying and hashing its pieces),
// to the sums of the recovery slices that the solution uses; once every sound file is in, the
// lost files come out front to back, from those sums and the recovery slices alone. No sound
// file is read a second time.
//
// The sums take one slice each for every lost slice, so a caller asks suits() first: a loss whose
// sums would pass the memory it allows is rebuilt the usual way (repairSet), which streams
// through the slices in chunks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "recovery/par2_packets.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"
#include "recovery/reed_solomon.h"

namespace tesselon {

namespace recovery {

class OnePassRepair {
 public:
  // Whether the loss of `check` may be rebuilt so: every lost file takes exactly one slice (a
  // set with a slice per file, as a split writes it), the recovery slices of `read` cover it,
  // and its sums take at most `memory` bytes.
  static bool suits(const ReadSet& read, const SetCheck& check, std::int64_t memory);

  // Solves for the lost files of `check` with the recovery slices of `read` (which must outlive
  // this). Throws Par2Error as the Decoder does, and for a loss that suits() refuses.
  OnePassRepair(const ReadSet& read, const SetCheck& check);

  // The set's indices of the lost files, in the set's order.
  const std::vector<std::size_t>& lostFiles() const { return lost_; }

  // Adds `bytes`, found at `offset` of the sound file of the set's index `file`; bytes of a lost
  // file are ignored. Any order and any thread; each byte of each sound file once.
  void add(std::size_t file, std::int64_t offset, std::span<const std::byte> bytes);

  // The bytes of the sound file `file` added so far.
  std::int64_t added(std::size_t file) const { return added_.at(file).load(); }

  // Once every sound file is added whole (and no add runs any more): hands the bytes of every
  // lost file to `take`, chunk by chunk, each file front to back (the set's index, the offset in
  // the file, the bytes), reading the recovery slices from `sources` (numbered as
  // SetAssembler::add numbered them). The arithmetic runs on up to `threads` threads (0: one per
  // core). Throws Par2Error when a sound file was not added whole, and what `sources` and `take`
  // throw. What comes out is proven by nothing here: the caller checks the files' hashes.
  void finish(std::span<const ByteSource* const> sources,
              const std::function<void(std::size_t file, std::int64_t offset,
                                       std::span<const std::byte> bytes)>& take,
              unsigned threads = 0) const;

 private:
  const ReadSet& read_;
  std::vector<std::size_t> lost_;      // set indices of the lost files
  std::vector<std::int64_t> missing_;  // their slices, in the same order
  std::optional<Decoder> decoder_;
  std::unique_ptr<Encoder> sums_;  // of the used recovery slices' exponents, whole slices
  std::vector<std::atomic<std::int64_t>> added_;
};

}  // namespace recovery

}  // namespace tesselon
