// The split run's shared steps: piece size, the test whether the file needs splitting, the
// output folder, cutting the source into full pieces and one remainder piece, and progress.
// What a split form adds (headers, restore scripts) comes from its PieceForm.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "integrity/sha256.h"
#include "platform/file_services.h"
#include "split/recovery_files.h"

namespace tesselon {

struct SplitSet;
class PieceObserver;

// What the user chose for one split.
struct SplitSettings {
  std::string source;          // full path of the file to split; empty for a stream
  std::string baseName;        // its name without folder
  std::string sizeText;        // piece size in kilobytes, as typed
  std::string outputLocation;  // the folder below which "tesselon" receives the pieces
  std::string prefix = "file_";
  std::string extension = ".tsl";
  // Each file's data reaches the disk before it gets its name, and the names before the split
  // returns. Off only for scratch work, where a power cut may lose what was reported done.
  bool flush = true;
  // A checksum file in the format of sha256sum goes beside the pieces: a line for every piece
  // file, then one for the source. Its name is "NAME.sha256" where that name is the set's to
  // take, another one otherwise (split/checksum_naming.h).
  bool checksum = true;
  // PAR2 recovery files beside the pieces, describing every file of the set, so that as many
  // lost or damaged pieces as asked can be rebuilt (split/recovery_files.h); none by default.
  RecoveryAmount recovery;
  // The most bytes any recovery file may hold (the command line's --file-size), 0 for no limit:
  // the recovery slices then go into as many volumes as keep to it (split/recovery_files.h).
  std::int64_t mostFileBytes = 0;
};

// The numbers of one split, fixed before anything is written.
struct SplitPlan {
  std::int64_t pieceBytes = 0;
  std::int64_t fileLength = 0;
  std::int64_t pieces = 0;     // full pieces; the remainder piece is number pieces + 1
  std::string outputLocation;  // trimmed of one final separator
  std::string outputFolder;    // outputLocation + separator + "tesselon"
  std::string prefix;
  std::string extension;
  std::string baseName;

  std::int64_t remainderBytes() const { return fileLength - pieces * pieceBytes; }
  std::int64_t bytesOf(std::int64_t n) const { return n <= pieces ? pieceBytes : remainderBytes(); }
  std::string pieceName(std::int64_t n) const;  // file name of piece n (1 .. pieces + 1)
};

// A file written beside the pieces (a restore script).
struct CompanionFile {
  std::string name;
  std::string content;
  bool executable = false;
};

// What a split form adds to the shared steps.
class PieceForm {
 public:
  virtual ~PieceForm() = default;
  // Refuses, with a RuntimeFailure for the user, what this form cannot write. Runs before
  // anything is created.
  virtual void check(const SplitPlan& plan) const = 0;
  // The bytes that go in front of piece n's data.
  virtual std::string header(const SplitPlan& plan, std::int64_t n) const = 0;
  // The files written beside the pieces. `source` is the source's digest once the pieces are
  // written (null when the split makes no checksums, and when only the names are asked for).
  virtual std::vector<CompanionFile> companions(const SplitPlan& plan,
                                                const integrity::Digest* source) const = 0;
};

struct SplitResult {
  bool split = false;  // false: the file is shorter than one piece; nothing was touched
  SplitPlan plan;
  std::vector<std::string> writtenFiles;  // names in plan.outputFolder: the pieces, the companions,
                                          // the checksum file, the recovery files
  std::string checksumName;  // the checksum file's (split/checksum_naming.h); empty without one
  std::vector<std::string>
      recoveryNames;  // the recovery files', the index first; empty without them
};

// Called once after each full piece, with the count done so far and the count of full pieces.
using SplitProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Runs a whole split. The pieces, companions and recovery files appear together at the end or not
// at all: on any failure (RuntimeFailure) the output folder holds what it held before (and a folder
// that the split made is removed again), and the source is only ever read; a run killed at any
// moment leaves no file under a piece's name that it did not complete (staging/staged_files.h). An
// output folder that is a symbolic link is refused, and so is a source that is not an ordinary file
// (a FIFO, a device, standard input); a source that changes while it is read fails the split, so
// that the checksums always describe the pieces. Every file written has the source's permission
// bits, within the user's file-creation mask (a restore script adds its run bits to them). Nothing
// is created when the file is shorter than one piece. Where the file services copy on several
// threads (concurrentCopies()), the data of a few pieces is copied side by side on worker threads;
// every other call, and `progress`, stays on the calling thread, and the progress comes in piece
// order.
SplitResult runSplit(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                     const SplitProgress& progress = {});

// The refusals both forms share, as a RuntimeFailure: a base name or a name of `names` (the
// set's files) that the join would refuse (chain::nameRefusal), two names that differ at most
// in letter case, and a source that would be overwritten by a piece.
void checkPieceNames(FileServices& files, const SplitSettings& settings, const SplitPlan& plan,
                     const std::vector<std::string>& names);

// The steps a split of a file and a split of a stream share once their pieces are staged in
// set.staged: writes the form's companions and the observers' files (the checksum file, the
// recovery files), then commits the set. The earlier set that stood under these names goes in
// the same commit, wholly, as far as it is proven the program's own (split/earlier_set.h): its
// pieces and companion files that the new names do not replace, and a set of the same file under
// other piece names whose restore scripts the new ones replace. A commit that takes files away
// keeps a record, so that a run killed in it leaves the earlier set or the new one whole
// (staging/staged_files.h). Throws RuntimeFailure with the folder as it was.
void commitSet(FileServices& files, SplitSet& set, const std::vector<PieceObserver*>& observers);

// Holds plan.outputFolder while `fill` writes a set into it, making it where it is missing, and
// clears first what killed runs left in it (platform/run_files.h). Refuses, with a
// RuntimeFailure, a symbolic link under the folder's name and a file standing there. When `fill`
// throws, a folder made here goes again as far as it is still empty and no other run holds it,
// and the failure goes on.
void fillOutputFolder(FileServices& files, const SplitPlan& plan,
                      const std::function<void()>& fill);

}  // namespace tesselon
