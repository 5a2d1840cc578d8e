// Repair of a read set: which slices of its files are lost or damaged, and the rebuilding of the
// files that hold them, through the caller's access to the files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recovery/par2_packets.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace recovery {

// One read of a file of a set: `out` filled from the file `*name` at `offset`.
struct FileRead {
  const std::string* name = nullptr;
  std::int64_t offset = 0;
  std::span<std::byte> out;
};

// The files of a set as the caller holds them, by the names that the set gives.
class RepairFiles {
 public:
  virtual ~RepairFiles() = default;
  // The length of the file `name` as it is, or nothing when it does not exist.
  virtual std::optional<std::int64_t> sizeOf(const std::string& name) = 0;
  // Fills `out` from the file `name` at `offset` (within its length).
  virtual void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) = 0;
  // Makes every read of `reads` (into distinct buffers), in any order; a caller that can read
  // several files at once may do them on several threads, returning once all are done. The
  // default reads them in turn through read().
  virtual void readEach(std::span<const FileRead> reads) {
    for (const FileRead& r : reads) read(*r.name, r.offset, r.out);
  }
  // Writes the rebuilt file `name`: a new file, never the damaged one, that the caller puts in
  // its place once repairSet has returned. Every byte up to the set's length is written once.
  virtual void writeRebuilt(const std::string& name, std::int64_t offset,
                            std::span<const std::byte> bytes) = 0;
};

// The state of a set's files: for each file of the recovery set (the set's order), whether it is
// whole, and the input slices that are lost (missing, cut short, or not matching their MD5).
struct SetCheck {
  std::vector<bool> fileSound;
  std::vector<std::int64_t> lostSlices;
};

// Reads every file of the set once (each slice at its place, in the set's order) and compares it
// with the set. The calling thread reads, in chunks of at most 1 MiB, and up to `threads` - 1
// others hash whole slices at once (0: one per core, for a set large enough to gain from it), with
// at most 64 chunks read ahead of the hashing; `files` is used from the calling thread only. The
// result does not depend on the threads. Throws Par2Error when a file lacks its slice checksums,
// and what `files` throws, once every other thread has stopped.
SetCheck checkSet(const Par2Set& set, RepairFiles& files, unsigned threads = 0);

// Rebuilds every file of `check` that is not sound from the sound slices and the recovery slices
// of `read` (whose sources are `sources`, by the numbers given to SetAssembler::add), written
// through writeRebuilt. Refuses with Par2Error, before anything is written, a file whose name
// unsafeNameReason refuses and a loss that the recovery slices cannot cover (saying how many
// slices are lost and how many recovery slices there are). The names of the rebuilt files are
// returned. The arithmetic runs on up to `threads` threads (0: one per core); `files` and the
// sources are used by one thread at a time: the calling thread, and with `threads` other than 1
// a thread of the decoder's own that reads the sound slices ahead (Decoder::run).
std::vector<std::string> repairSet(const ReadSet& read, const SetCheck& check,
                                   std::span<const ByteSource* const> sources, RepairFiles& files,
                                   unsigned threads = 1);

// The same for the first `upTo` bytes (above 0) of each lost slice only, for files of one slice
// each: the head of a lost file (a piece's header), which a rebuild made later in full proves.
// Nothing else of the files is written.
std::vector<std::string> repairHeads(const ReadSet& read, const SetCheck& check,
                                     std::span<const ByteSource* const> sources, RepairFiles& files,
                                     std::int64_t upTo, unsigned threads = 1);

}  // namespace recovery

}  // namespace tesselon
