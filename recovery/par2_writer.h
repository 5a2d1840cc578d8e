// Writing a set's recovery files as `par2 create` names and fills them: NAME.par2 (the set's
// description) and NAME.volFIRST+COUNT.par2 volumes holding the recovery slices.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/par2_set.h"

namespace tesselon {

namespace recovery {

// How recovery slices are spread over the volumes, as par2cmdline's -u and its default.
enum class VolumeScheme {
  kVariable,  // 1, 2, 4, 8, ... slices a volume, the last taking what is left
  kUniform,   // the same number in each (the first ones one more where it does not divide)
};

struct VolumeFile {
  std::string name;
  std::uint32_t firstExponent = 0;
  std::uint32_t count = 0;
  friend bool operator==(const VolumeFile&, const VolumeFile&) = default;
};

// The volumes for `recoveryCount` slices (exponents 0 on) in `fileCount` files (0: par2cmdline's
// default, the bit length of recoveryCount), named as par2cmdline names them: the exponent and
// the count zero-padded to the digits of the largest of each (the exponent's largest being
// recoveryCount, one past the last). With `mostPerFile` (0: no bound), no volume holds more
// slices than that: the scheme's volumes are cut to it and as many more files follow as the
// slices need. Par2Error when fileCount exceeds recoveryCount, or when recoveryCount is above
// 65535 (the exponents the format has).
std::vector<VolumeFile> planVolumes(std::string_view baseName, std::uint32_t recoveryCount,
                                    std::uint32_t fileCount, VolumeScheme scheme,
                                    std::uint32_t mostPerFile = 0);

// The bytes of a recovery slice's packet besides the slice: its header and the exponent.
inline constexpr std::int64_t kRecoverySliceOverhead = 64 + 4;

// The bytes of the packets that describe `set` (Main, File Description, IFSC, and the Creator
// packet with `creator`), as the index holds them and every volume once after its slices.
std::int64_t descriptionBytes(const Par2Set& set, const std::string& creator);

// The same for a set of files of these names and lengths, before their hashes are known: the
// hashes do not change the packets' lengths. Par2Error as makeSet.
std::int64_t descriptionBytes(std::span<const std::pair<std::string, std::int64_t>> files,
                              std::int64_t sliceSize, const std::string& creator);

// The most recovery slices of `sliceSize` bytes that one volume of at most `mostFileBytes` holds
// beside a description of `description` bytes; 0 when not even one does.
std::uint32_t mostSlicesPerVolume(std::int64_t mostFileBytes, std::int64_t sliceSize,
                                  std::int64_t description);

// Where the recovery files go: the caller stages them (the split) or writes plain files (tests).
class RecoveryFileSink {
 public:
  virtual ~RecoveryFileSink() = default;
  // Writes `bytes` at `offset` of the recovery file `name` (a plain name, no folder), which holds
  // whatever was written before; the writer fills every byte of each file once it returns.
  virtual void writeAt(const std::string& name, std::int64_t offset,
                       std::span<const std::byte> bytes) = 0;
};

struct WriteOptions {
  std::uint32_t recoveryCount = 1;
  std::uint32_t fileCount = 0;
  VolumeScheme scheme = VolumeScheme::kVariable;
  // The Creator packet's text: the program and its version, as par2cmdline writes its own.
#ifdef TESSELON_VERSION
  std::string creator = "Created by Tesselon version " TESSELON_VERSION;
#else
  std::string creator = "Created by Tesselon";
#endif
  // About the memory that the recovery slices and the input windows may take at once: where the
  // whole recovery slices do not fit, they are made a window of the slice at a time, each pass
  // reading the next window of every file, so that every byte is still read once.
  std::size_t memoryBudget = 64 * 1024 * 1024;
  // How many threads read and hash the files at once (0: one per core). Above 1, the read
  // callbacks are called from several threads at once, for one file as for several.
  unsigned readThreads = 1;
  // The most bytes any one recovery file may hold (a file system's or the user's limit), 0 for
  // none: the volumes hold as many slices as fit (planVolumes' mostPerFile), and a set whose
  // index, or whose volume of a single slice, does not fit is refused before anything is written.
  std::int64_t mostFileBytes = 0;
};

// What was written: the set and the files, the index first.
struct WrittenRecovery {
  Par2Set set;
  std::string indexName;
  std::vector<VolumeFile> volumes;
};

// Writes the recovery files of `files` with slices of `sliceSize` to `sink`: `baseName`.par2
// with the Main, File Description, IFSC and Creator packets, and each volume with its recovery
// slices followed by one copy of those packets, so that any one file describes the set. The
// files are read once whole for their hashes, then in windows of their slices for the recovery
// data: they must not change meanwhile. The recovery data is made in batches of input slices on
// every core (gf16::multiplyAddMany), within the memory budget, each batch read while the one
// before is multiplied. Throws Par2Error as makeSet and planVolumes, and what the readers and the
// sink throw.
WrittenRecovery writeRecoveryFiles(std::string_view baseName, std::span<const InputFile> files,
                                   std::int64_t sliceSize, const WriteOptions& options,
                                   RecoveryFileSink& sink);

// The same for files whose hashes were taken as they were written (`hashed[i]` of `files[i]`,
// fed to a FileHasher of `sliceSize` front to back): the files are read only for the recovery
// data. Par2Error also when the counts differ.
WrittenRecovery writeRecoveryFiles(std::string_view baseName, std::span<const InputFile> files,
                                   std::span<const SetFile> hashed, std::int64_t sliceSize,
                                   const WriteOptions& options, RecoveryFileSink& sink);

}  // namespace recovery

}  // namespace tesselon
