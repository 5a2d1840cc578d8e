// The PAR2 recovery files a split writes beside its pieces: how many recovery slices the user
// asked for, the names they take, and their writing into the split's staged files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "recovery/par2_packets.h"
#include "split/piece_observer.h"

namespace tesselon {

class StagedFiles;
struct SplitPlan;
struct CompanionFile;
class PieceForm;

// How much recovery data a split writes: none, a share of the piece files, or a count of piece
// files that may be lost.
struct RecoveryAmount {
  enum class Kind { kNone, kShare, kCount };
  Kind kind = Kind::kNone;
  std::int64_t value = 0;  // percent (1 to 100) for kShare, pieces (1 on) for kCount

  bool any() const { return kind != Kind::kNone; }
  // The recovery slices for a split into `pieceFiles` piece files: the share rounded up (at
  // least one), or the count.
  std::int64_t slicesFor(std::int64_t pieceFiles) const;
  friend bool operator==(const RecoveryAmount&, const RecoveryAmount&) = default;
};

// Reads "N%" (N a whole number from 1 to 100) or "K" (a whole number from 1 on); an empty text
// (spaces around are ignored) asks for none. Throws RuntimeFailure naming the text otherwise.
RecoveryAmount recoveryAmountFromText(const std::string& text);

// The most recovery slices one set can carry.
inline constexpr std::int64_t kMostRecoverySlices = 65535;

// Refuses, with a RuntimeFailure, a recovery amount that the split `plan` cannot carry: more
// slices than piece files, or a set of more input slices than the format holds. Runs before
// anything is written.
void checkRecovery(const RecoveryAmount& amount, const SplitPlan& plan);

// The smallest recovery file of the largest kind that the split `plan` of `form` (its pieceBytes,
// fileLength and pieces set; `checksum`: with its checksum file) writes: a volume holding one
// recovery slice, the set's description after it. Worked out from the names and lengths alone,
// before anything is written, the checksum file's name counted at its longest.
std::int64_t smallestVolumeBytes(const PieceForm& form, const SplitPlan& plan, bool checksum);

// Refuses, with a RuntimeFailure saying the sizes, a split whose volume of one recovery slice
// (smallestVolumeBytes) holds more than `mostFileBytes`. Runs before anything is written.
void checkRecoveryWithin(const PieceForm& form, const SplitPlan& plan, bool checksum,
                         std::int64_t mostFileBytes);

// The base of the recovery files' names (BASE.par2, BASE.volX+Y.par2) for `slices` recovery
// slices, chosen as the checksum file's name is (split/checksum_naming.h): the source's base
// name, then the first piece's name, then "NAME~2" and so on, the first whose names are all
// free: not hidden, none of `setNames` (regardless of letter case), and each either absent from
// the folder or a PAR2 file whose set lists this split's first piece (the same set split again).
// So no file of another set, nor any of the user's, is replaced. Throws RuntimeFailure when no
// base is free.
std::string recoveryBaseNameFor(FileServices& files, const SplitPlan& plan,
                                const std::vector<std::string>& setNames, std::int64_t slices,
                                std::uint32_t mostPerVolume = 0);

// The names of the recovery files for `slices` slices under `base`, the index first, with at most
// `mostPerVolume` slices a volume (0: no bound; recovery::planVolumes).
std::vector<std::string> recoveryFileNames(const std::string& base, std::int64_t slices,
                                           std::uint32_t mostPerVolume = 0);

// A file of the folder read as the packet scanner asks, through one open file that outlives it.
class OpenFileSource final : public recovery::ByteSource {
 public:
  explicit OpenFileSource(OpenFile& file) : file_(file), size_(file.length()) {}
  std::int64_t size() const override { return size_; }
  void readAt(std::int64_t offset, std::span<std::byte> out) const override {
    if (out.empty()) return;
    file_.readAt(offset, reinterpret_cast<char*>(out.data()),
                 static_cast<std::int64_t>(out.size()));
  }

 private:
  OpenFile& file_;
  std::int64_t size_;
};

// The recovery files as an observer of the pieces (split/piece_observer.h): each piece's PAR2
// hashes (MD5 of the file, of its first 16 KiB and of its slice, the slice's CRC-32) are taken
// from the bytes as the worker writes them, so that no piece is read for them. The recovery data
// itself is made afterwards, reading the staged pieces back (never the source) in windows of the
// slice, every byte once whatever the memory budget (recovery/par2_writer.h). It cannot be
// summed up while the pieces are written, even where every recovery slice would fit in memory
// (5% of 200 KB pieces: 50 MB): each piece's factor in every recovery slice is the constant of
// its input slice's place in the set, and that place hangs on the order of the file IDs of the
// whole set, among them the checksum file's and the restore scripts', whose bytes hold the
// digests of every piece and of the source, known only once the last piece is in. A sum made
// under another order would be other recovery data than the format's, and no later step can
// change one piece's factor without its bytes. One slice per piece, of the largest piece file's
// size rounded up to a multiple of 4; the companions take as many slices as they need.
class RecoveryObserver final : public PieceObserver {
 public:
  // For the pieces of `plan`, `pieceLengths[n - 1]` bytes each, and `slices` recovery slices;
  // no recovery file of more than `mostFileBytes` bytes (0: no limit).
  RecoveryObserver(FileServices& files, const SplitPlan& plan,
                   const std::vector<std::int64_t>& pieceLengths, std::int64_t slices,
                   std::int64_t mostFileBytes = 0);
  // For the pieces of a stream, whose count and largest piece are known only at its end: the
  // count of recovery slices is taken from `amount`, and the slice size chosen, once every piece
  // is in (`plan` by then holding the final count). Each piece's slice checksum waits for the
  // slice size as the running state of its hashers; the files come out as the other constructor
  // makes them for the same pieces.
  RecoveryObserver(FileServices& files, const SplitPlan& plan, const RecoveryAmount& amount,
                   std::int64_t mostFileBytes = 0);
  ~RecoveryObserver() override;

  void add(std::int64_t n, std::int64_t offset, std::span<const std::byte> bytes) override;
  void pieceDone(std::int64_t n) override;
  // Writes BASE.par2 and its volumes (recoveryBaseNameFor against set.names) into the staging,
  // describing every piece and every one of set.companions. Throws RuntimeFailure for what
  // fails, reading or writing.
  void writeFiles(SplitSet& set) override;

  // The names written, the index first; empty before writeFiles().
  const std::vector<std::string>& names() const { return names_; }

 private:
  struct Hashing;
  FileServices& files_;
  const SplitPlan& plan_;
  std::int64_t slices_;
  std::int64_t sliceSize_;      // 0 until writeFiles() for a stream's pieces
  std::int64_t mostFileBytes_;  // the most a recovery file may hold; 0 for no limit
  RecoveryAmount amount_;       // a stream's: the slices are counted at its end
  std::unique_ptr<Hashing> hashing_;
  std::vector<std::string> names_;
};

}  // namespace tesselon
