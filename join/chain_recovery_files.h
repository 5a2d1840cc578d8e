// The files of a chain's recovery set as a repair sees them: read from the pieces' folder by the
// set's names, the rebuilt ones written where the repair says (staged files beside the pieces for
// `repair`, scratch files for one run), and the read-back that proves each rebuilt file before it
// is used. Both repairs (ChainRecovery::repair and rebuildAside) go through here; they differ only
// in where a rebuilt file is written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "integrity/sha256.h"
#include "join/chain_recovery_moves.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace chain {

// A rebuilt file being written: its file number, where it stands, and the open file itself where
// the target leaves it to this (a scratch file; a staged file stays its StagedFiles').
struct RebuiltFile {
  FileNumber number = 0;
  std::string path;
  OpenFile owned;
};

class SetFiles final : public recovery::RepairFiles {
 public:
  // Creates the file a rebuilt file of the set's `name` is written to.
  using Target = std::function<RebuiltFile(const std::string& name)>;

  // Every read and write first calls `poll`.
  SetFiles(FileServices& files, std::string folder, ReadPoll poll, Target target);

  // Reads of the file `own` go to the file `holder` of the folder, which holds its bytes.
  void readFrom(const std::string& own, const std::string& holder) { readFrom_[own] = holder; }

  // Only a plain name of the folder that names a file (not a link, not a folder) is read.
  std::optional<std::int64_t> sizeOf(const std::string& name) override;
  void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) override;
  // Where the file services read on several threads (FileServices::concurrentCopies above 1)
  // and the reads come to kSharedReadBytes at least, the files are opened here, read at their
  // offsets on up to kReadThreads threads, and closed.
  void readEach(std::span<const recovery::FileRead> reads) override;
  void writeRebuilt(const std::string& name, std::int64_t offset,
                    std::span<const std::byte> bytes) override;

  // The rebuilt file of `name` (written through writeRebuilt).
  RebuiltFile& rebuiltOf(const std::string& name) { return written_.at(name); }

 private:
  static constexpr std::size_t kReadThreads = 8;
  // Reads of less than this in all are made in turn.
  static constexpr std::size_t kSharedReadBytes = 4 << 20;

  std::string pathOf(const std::string& name) const;

  FileServices& files_;
  std::string folder_;
  ReadPoll poll_;
  Target target_;
  std::map<std::string, std::string> readFrom_;
  OpenFile reading_;
  std::string readName_;
  std::map<std::string, RebuiltFile> written_;
};

// What the read-back of the rebuilt files found.
struct RebuiltProof {
  std::map<std::string, integrity::Digest> sha256s;  // of each rebuilt file
  std::set<std::string> scripts;                     // rebuilt restore scripts of the POSIX shell
};

// Reads back every file of `rebuilt` (names of `set`) through `access`: its length and MD5 must
// be the set's, and its SHA-256 the split's wherever a checksum file of the set lists it (the
// rebuilt one, or the one at checksumPathOf(its name) in the folder). Throws RuntimeFailure
// (kDamagedPiece) for a file that does not match, naming it in `folder`, and what a read throws;
// a checksum file that does not read as one vouches for nothing.
RebuiltProof verifyRebuilt(
    FileServices& files, const std::string& folder, const recovery::Par2Set& set,
    const std::vector<std::string>& rebuilt, SetFiles& access, const ReadPoll& poll,
    const std::function<std::string(const std::string& name)>& checksumPathOf);

// The permission bits for a rebuilt file that has none of its own to keep: those of the first
// file of `set` that `sound` marks sound and that can be opened, without the run bits (the split
// gives its pieces the source's). Nothing when there is none.
std::optional<int> soundFilePermissions(FileServices& files, const std::string& folder,
                                        const recovery::Par2Set& set,
                                        const std::vector<bool>& sound);

// The permission bits of the plain file at `path`, when it can be opened.
std::optional<int> permissionsOfFile(FileServices& files, const std::string& path);

}  // namespace chain

}  // namespace tesselon
