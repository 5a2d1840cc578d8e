// The PAR2 recovery files beside a chain, and the rebuilding of the chain's lost files from them.
//
// A chain's recovery files are the "*.par2" files of its folder whose recovery set lists the
// chain's first piece by name (par2 create's, or a split's). Their packets are grouped by recovery
// set ID; a set that does not list the first piece belongs to other files and is ignored, and so is
// a "*.par2" file that holds no sound packet. The set names every file it protects (pieces of
// either form, the checksum file, the restore scripts), so the set is known even when the first
// piece itself is lost.
//
// Names read from recovery files are outside input: only a plain name of a file in the same folder
// is ever looked at or written (recovery::unsafeNameReason); a set naming anything else is refused
// before anything is written.
//
// A file of the set that stands under another name of the set (two pieces swapped, a piece
// renamed) is known by its content, as par2 repair knows it, and is given its own name back: it
// costs no recovery slice (join/chain_recovery_moves.h).
//
// A repair writes each rebuilt file under a name of this run's own (StagedFiles), checks it
// against the set's MD5 and, where the set's checksum file lists it, the split's SHA-256, and only
// then gives it its name, flushed. A damaged file is never written over: it is kept under
// "NAME.N" (N the first free number from 1, as par2 repair keeps one) just before the rebuilt one
// takes its name. A run killed at any moment leaves no file under a name it did not have, and
// every file it moved under a name a user can see. The names are given under the folder's naming
// lock, after a last look at each file to be replaced: one that another run has repaired
// meanwhile is left as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"

namespace tesselon {

class ScratchFiles;

namespace chain {

// The state of one file of a recovery set as it stands in the folder.
enum class RecoveredFileState {
  kSound,    // present, every slice as the set describes it
  kDamaged,  // present, but cut, extended or with slices that do not match
  kMissing,  // not there (or not a plain file)
};

struct RecoveredFile {
  std::string name;
  RecoveredFileState state = RecoveredFileState::kSound;
  // For a file that is not sound: the name of the set under which its bytes stand, when they
  // do; a repair moves that file here. Empty otherwise.
  std::string foundUnder;
};

// What the files of a set are worth against its recovery data.
struct RecoveryCheck {
  std::vector<RecoveredFile> files;  // the set's files, in the set's order
  // Input slices missing or damaged, of the files that must be rebuilt from recovery slices
  // (those found under another name cost none).
  std::int64_t lostSlices = 0;
  std::int64_t recoverySlices = 0;  // recovery slices found

  // Files that are not sound and must be rebuilt from the recovery slices.
  std::int64_t lostFiles() const;
  // Files that are not sound whose bytes stand under another name of the set.
  std::int64_t misplacedFiles() const;
  bool sound() const;
  bool repairable() const { return lostSlices <= recoverySlices; }
};

// What a repair did.
struct RepairResult {
  std::vector<std::string> rebuilt;  // names of the files written, in the set's order
  // Files moved to their own names: (the name they stood under, their own name).
  std::vector<std::pair<std::string, std::string>> renamed;
  // For each damaged file: (its own name, the name it is kept under now). A file moved or
  // rebuilt stands under its own name in its place.
  std::vector<std::pair<std::string, std::string>> keptAside;
};

// A file of the set made good for one run: its name in the set, and the file holding its bytes
// (a scratch file it was rebuilt into, or the file of the set under whose name they stand).
struct ScratchRebuilt {
  std::string name;
  std::string path;
};

class SetFiles;
class PassRebuild;

// A rebuild to be made in a join's own pass (ChainRecovery::rebuildInPass): the rebuild, and the
// stand-ins that hold the lost files' heads, for the walk to read their headers from.
struct InPassRebuild {
  std::unique_ptr<PassRebuild> rebuild;
  std::vector<ScratchRebuilt> heads;
  InPassRebuild();
  InPassRebuild(InPassRebuild&&) noexcept;
  InPassRebuild& operator=(InPassRebuild&&) noexcept;
  ~InPassRebuild();
};

// The recovery set of one chain, its recovery files held open.
class ChainRecovery {
 public:
  ~ChainRecovery();
  ChainRecovery(ChainRecovery&&) noexcept;
  ChainRecovery& operator=(ChainRecovery&&) = delete;

  // The set of the "*.par2" files in `folder` that lists `firstName`; nothing when no such set is
  // there. Throws RuntimeFailure when a recovery file cannot be read, and for a set that lists
  // the piece but whose packets do not form a set (naming the recovery file and why).
  static std::optional<ChainRecovery> find(FileServices& files, const std::string& folder,
                                           const std::string& firstName);

  // The same for the first piece at `firstPiecePath`.
  static std::optional<ChainRecovery> findBeside(FileServices& files,
                                                 const std::string& firstPiecePath);

  const std::string& folder() const { return folder_; }
  // The recovery files of the set, by name (all of them read first: see check()).
  const std::vector<std::string>& recoveryFileNames();
  const recovery::ReadSet& readSet() const { return read_; }

  // From now on, check() and repair() stop at their next read or write once `stopRequested`
  // returns true (an interrupt), with RuntimeFailure and the folder as it was. Once repair() has
  // begun to give names, it finishes.
  void setStopCheck(std::function<bool()> stopRequested) { stop_ = std::move(stopRequested); }

  // Reads every file of the set once and tells which are sound, and where the bytes of a file
  // that is not sound stand under another name of the set. Throws RuntimeFailure when a file
  // cannot be read. (Until then, the recovery files are read only as far as the set and the
  // recovery slices asked for need: smallest first, the index file before the volumes.)
  RecoveryCheck check();

  // For a run that already knows where its chain is lost, instead of check(): the files named
  // `suspects` and every file of the set whose length is not the set's (a missing one, a cut one)
  // are taken as lost, every other file as sound, unread. Nothing when a suspect is no file of
  // the set or nothing is taken as lost. The recovery files are read as far as the lost slices
  // need (recoverySlices counts those read: a loss beyond them is told by check() alone).
  // What is rebuilt on it is proven by its own hashes (rebuildAside), but a file presumed sound
  // is proven by nothing here: if it is not, the rebuilt files do not match their hashes, or the
  // run over them finds it damaged; check() then tells. Throws RuntimeFailure as check() does.
  std::optional<RecoveryCheck> presume(const std::vector<std::string>& suspects);

  // Rebuilds the files `checked` (from the last check()) found missing or damaged, and moves
  // those found under another name to their own, as this file's opening comment says, with
  // flushing when `flush`. Throws RuntimeFailure, with nothing written and the folder as it
  // was: for a loss beyond the recovery data (saying how many files are lost and how many
  // recovery slices there are), a name that is not a plain name of the folder, a rebuilt file
  // whose hashes are not those of the set, a file found under another name that has changed
  // since the check, a stop (setStopCheck), or a failing disk.
  RepairResult repair(const RecoveryCheck& checked, bool flush = true);

  // Rebuilds the files `checked` found missing or damaged for one run only, into scratch files
  // of `scratch` (ScratchFiles), each checked against the set's MD5 and, where the set's
  // checksum file lists it, the split's SHA-256; the set's folder is only read, and nothing in it
  // gets a name. A file found under another name of the set (swapped pieces) is not rebuilt: it
  // is read from there. Returns the files made good, in the set's order. Throws RuntimeFailure as
  // repair() does (the loss beyond the recovery data, a name outside the folder, hashes that do
  // not match, a failing disk); the scratch files made so far are left to `scratch` to remove.
  // (join/chain_recovery_aside.cpp)
  std::vector<ScratchRebuilt> rebuildAside(const RecoveryCheck& checked, ScratchFiles& scratch);

  // For a join that reads every sound piece once anyway (PassRebuild, join/chain_rebuild.h),
  // instead of rebuildAside: the files `checked` (the last presume() or check()) finds lost are
  // rebuilt from the bytes that the join hears as it copies and checks the other pieces. Only
  // their heads, as far as a piece's header may reach, are rebuilt now, into scratch files of
  // `scratch` that have the files' lengths, for the walk to read; the set's folder is only read.
  // The rebuild proves each file it gives against the set's MD5, and the head it gave before.
  // Nothing when the loss does not suit such a rebuild (a lost file of more than one slice, one
  // found under another name, sums beyond the memory allowed). Throws RuntimeFailure as
  // rebuildAside() does. (join/chain_recovery_pass.cpp)
  std::optional<InPassRebuild> rebuildInPass(const RecoveryCheck& checked, ScratchFiles& scratch);

 private:
  class Source;
  struct Scan;
  friend class ChainPassRebuild;

  ChainRecovery(FileServices& files, std::string folder);
  // Whether the file `name` of the folder now has the bytes the set describes.
  bool holdsSetFile(const std::string& name);
  // Scans the recovery files not yet scanned, smallest first, until the set is read with at least
  // `slices` recovery slices (and the slice checksums of every file), or none is left. Whether
  // the chain's set is read; throws why a set that lists the first piece could not be read when
  // no set could, and RuntimeFailure when a recovery file cannot be read.
  bool scanFor(std::size_t slices);
  // Reads the chain's set from the packets scanned so far, when they make one.
  void assemble();
  // Throws the failure of an interrupt when one was asked for.
  void pollStop() const;
  // The recovery files, as the repair reads them.
  std::vector<const recovery::ByteSource*> sourceList() const;
  // Refuses a set that names a file outside the folder, or a name that is not one.
  void refuseUnsafeNames() const;
  // Rebuilds through `access` the files of the set that `checked` finds lost: one whose bytes
  // stand under another name of the set is read there, at no recovery slice, and is listed in
  // `moved` (its index in the set, the name holding its bytes); the rest are rebuilt. Returns
  // the names rebuilt.
  std::vector<std::string> rebuildLost(const RecoveryCheck& checked, SetFiles& access,
                                       std::vector<std::pair<std::size_t, std::string>>& moved);

  FileServices& files_;
  std::string folder_;
  std::vector<std::string> recoveryNames_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::unique_ptr<Scan> scan_;
  recovery::ReadSet read_;
  recovery::SetCheck lastCheck_;
  // The content versions of the files that the last check() found holding another's bytes.
  std::map<std::string, std::string> holderVersions_;
  std::function<bool()> stop_;
};

// The user's words for a file's state: "missing" or "damaged" (empty for a sound one).
std::string stateWords(RecoveredFileState state);
// The same, and where the file's bytes were found when they were.
std::string stateWords(const RecoveredFile& file);

// The user's words for a loss beyond the recovery data.
std::string beyondRecoveryWords(const RecoveryCheck& checked);

// The user's words for what `checked` (not sound) allows: the repair command for the chain that
// begins at `firstPiecePath` when the recovery data covers the loss, else beyondRecoveryWords.
std::string recoveryAdvice(const RecoveryCheck& checked, const std::string& firstPiecePath);

// For a chain that failed: recoveryAdvice from the recovery files beside `firstPiecePath`;
// nothing when there are none, they find nothing lost, or they cannot be read. Never throws.
std::optional<std::string> recoveryAdviceFor(FileServices& files,
                                             const std::string& firstPiecePath);

}  // namespace chain

}  // namespace tesselon
