// A PAR2 recovery set: its files in the order of the Main packet, their identifiers and slice
// checksums, and the packets that describe it. Built from the files to protect, or read back
// from the packets of recovery files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/gf16.h"
#include "recovery/par2_hashes.h"
#include "recovery/par2_packets.h"

namespace tesselon {

namespace recovery {

// The most input slices one set can have: the format's input slice constants run out after
// 32768 slices.
inline constexpr std::int64_t kMaxInputSlices = gf16::kMaxInputSlices;

// A file to protect: its name (UTF-8, as it will be stored), its length, and a way to read it.
struct InputFile {
  std::string name;
  std::int64_t length = 0;
  // Fills `out` with the file's bytes from `offset` on (the range lies within the length);
  // throws when they cannot be read.
  std::function<void(std::int64_t offset, std::span<std::byte> out)> read;
};

// One file of a set.
struct SetFile {
  std::string name;
  std::int64_t length = 0;
  Md5Hash fileId;
  Md5Hash fullHash;
  Md5Hash hash16k;
  // Each slice's checksums; empty for a file read back without its IFSC packet (slicesKnown).
  std::vector<SliceChecksum> slices;
  bool slicesKnown = true;
  // Where the file's slices start among the set's input slices.
  std::int64_t firstSlice = 0;

  friend bool operator==(const SetFile&, const SetFile&) = default;
};

struct Par2Set {
  Md5Hash setId;
  std::int64_t sliceSize = 0;
  std::vector<SetFile> files;       // the recovery set, in par2Less order of file ID
  std::vector<SetFile> otherFiles;  // the non-recovery set: described, never repaired
  std::int64_t sliceCount = 0;      // input slices of the recovery set

  MainPacket mainPacket() const;
  // The Main, File Description and IFSC packets of the set, encoded, in that order.
  std::vector<std::vector<std::byte>> criticalPackets() const;
  friend bool operator==(const Par2Set&, const Par2Set&) = default;
};

// The number of slices of a file of `length` bytes: the last one is padded with zeros.
std::int64_t slicesOf(std::int64_t length, std::int64_t sliceSize);

// The file ID that the format derives from a file: the MD5 of its 16 KiB hash, its length as 8
// little-endian bytes and its name's bytes.
Md5Hash fileIdOf(const Md5Hash& hash16k, std::int64_t length, std::string_view name);

// The hashes of one file, fed its bytes front to back (as a writer produces them).
class FileHasher {
 public:
  explicit FileHasher(std::int64_t sliceSize);
  void add(std::span<const std::byte> bytes);
  // The file as the set describes it (firstSlice left 0); the hasher is then spent.
  SetFile finish(std::string name);

 private:
  std::int64_t sliceSize_;
  std::int64_t length_ = 0;
  std::int64_t inSlice_ = 0;
  Md5 full_, first16k_, slice_;
  std::uint32_t crc_ = 0;
  bool sharing_ = true;  // the first slice's MD5 is still the file's, in full_
  std::vector<SliceChecksum> slices_;
};

// The set of `files` (hashed already) with slices of `sliceSize`: empty files left out (as par2
// create leaves them out), files sorted by file ID, slices numbered, the set ID computed. Throws
// Par2Error for a slice size that is not a positive multiple of 4, two files with one file ID, or
// more than kMaxInputSlices slices.
Par2Set makeSet(std::vector<SetFile> files, std::int64_t sliceSize);

// Reads each file once, in chunks, and makes its set. Throws Par2Error as makeSet, and what a
// reader throws.
Par2Set describeFiles(std::span<const InputFile> files, std::int64_t sliceSize);

// Why a name from a PAR2 file cannot name a file to write beside the recovery files: empty, ".",
// "..", a separator (/ or \), a drive ("C:"), a control character, bytes that are not UTF-8, or
// a name this system cannot hold as a plain file (systemNameRefusal: on Windows a device name
// such as CON, a stream's colon, a trailing dot). Nothing when it can.
std::optional<std::string> unsafeNameReason(std::string_view name);

// A recovery slice found in the scanned files: which of them (the caller's numbering), where its
// data starts, its exponent.
struct FoundRecoverySlice {
  std::uint32_t exponent = 0;
  std::size_t source = 0;
  std::int64_t dataOffset = 0;
  friend bool operator==(const FoundRecoverySlice&, const FoundRecoverySlice&) = default;
};

// What the packets of a set's files say: the set, its recovery slices (one per exponent, ordered
// by exponent), and notes on packets that were left out and why.
struct ReadSet {
  Par2Set set;
  std::vector<FoundRecoverySlice> recoverySlices;
  std::vector<std::string> notes;
};

// Gathers the packets of several scanned files into one set.
class SetAssembler {
 public:
  // Adds the packets that `scan` found in the file the caller numbers `source`.
  void add(std::size_t source, const ScanResult& scan);
  // The set, or Par2Error saying why there is none: no Main packet, Main packets of several
  // sets, a file of the recovery set without a sound description, descriptions that disagree,
  // file IDs listed twice, more than kMaxInputSlices slices. Packets that are merely useless
  // (another set's, a recovery slice of the wrong size or a repeated exponent, an IFSC packet of
  // the wrong slice count, a description whose file ID is not its own) are left out with a note.
  ReadSet finish() const;

 private:
  std::vector<std::pair<std::size_t, ScannedPacket>> packets_;
};

}  // namespace recovery

}  // namespace tesselon
