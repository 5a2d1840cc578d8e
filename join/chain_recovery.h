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
// A repair writes each rebuilt file under a name of this run's own (StagedFiles), checks it
// against the set's MD5 and, where the set's checksum file lists it, the split's SHA-256, and only
// then gives it its name, flushed. A damaged file is never written over: it is kept under
// "NAME.N" (N the first free number from 1, as par2 repair keeps one) just before the rebuilt one
// takes its name. A run killed at any moment leaves no file under a name it did not have.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace chain {

// The state of one file of a recovery set as it stands in the folder.
enum class RecoveredFileState {
  kSound,    // present, every slice as the set describes it
  kDamaged,  // present, but cut, extended or with slices that do not match
  kMissing,  // not there (or not a plain file)
};

struct RecoveredFile {
  QString name;
  RecoveredFileState state = RecoveredFileState::kSound;
};

// What the files of a set are worth against its recovery data.
struct RecoveryCheck {
  std::vector<RecoveredFile> files;  // the set's files, in the set's order
  qint64 lostSlices = 0;             // input slices missing or damaged
  qint64 recoverySlices = 0;         // recovery slices found

  // Files that are not sound.
  qsizetype lostFiles() const;
  bool sound() const { return lostSlices == 0; }
  bool repairable() const { return lostSlices <= recoverySlices; }
};

// What a repair did.
struct RepairResult {
  QStringList rebuilt;  // names of the files written, in the set's order
  // For each damaged file, the name it is kept under now (beside its own name in `rebuilt`).
  std::vector<std::pair<QString, QString>> keptAside;
};

// A file of the set rebuilt for one run: its name in the set, and the scratch file holding it.
struct ScratchRebuilt {
  QString name;
  QString path;
};

class ScratchFiles;

// The recovery set of one chain, its recovery files held open.
class ChainRecovery {
 public:
  ~ChainRecovery();
  ChainRecovery(ChainRecovery&&) noexcept;
  ChainRecovery& operator=(ChainRecovery&&) = delete;

  // The set of the "*.par2" files in `folder` that lists `firstName`; nothing when no such set is
  // there. Throws RuntimeFailure when a recovery file cannot be read, and for a set that lists
  // the piece but whose packets do not form a set (naming the recovery file and why).
  static std::optional<ChainRecovery> find(FileServices& files, const QString& folder,
                                           const QString& firstName);

  // The same for the first piece at `firstPiecePath`.
  static std::optional<ChainRecovery> findBeside(FileServices& files,
                                                 const QString& firstPiecePath);

  const QString& folder() const { return folder_; }
  // The recovery files of the set, by name.
  const QStringList& recoveryFileNames() const { return recoveryNames_; }
  const recovery::ReadSet& readSet() const { return read_; }

  // Reads every file of the set once and tells which are sound. Throws RuntimeFailure when a
  // file cannot be read.
  RecoveryCheck check();

  // Rebuilds the files `checked` found missing or damaged, as this file's opening comment says,
  // with flushing when `flush`. Throws RuntimeFailure, with nothing written and the folder as it
  // was: for a loss beyond the recovery data (saying how many files are lost and how many
  // recovery slices there are), a name that is not a plain name of the folder, a rebuilt file
  // whose hashes are not those of the set, or a failing disk.
  RepairResult repair(const RecoveryCheck& checked, bool flush = true);

  // Rebuilds the files `checked` found missing or damaged for one run only, into scratch files
  // of `scratch` (join/scratch_files.h), each checked against the set's MD5 and, where the set's
  // checksum file lists it, the split's SHA-256; the set's folder is only read, and nothing in it
  // gets a name. Returns the files rebuilt, in the set's order. Throws RuntimeFailure as
  // repair() does (the loss beyond the recovery data, a name outside the folder, hashes that do
  // not match, a failing disk); the scratch files made so far are left to `scratch` to remove.
  // (join/chain_recovery_aside.cpp)
  std::vector<ScratchRebuilt> rebuildAside(const RecoveryCheck& checked, ScratchFiles& scratch);

 private:
  class Source;
  class Files;

  ChainRecovery(FileServices& files, QString folder);
  // The permission bits of the plain file at `path`, when it can be opened.
  std::optional<int> permissionsOfFile(const QString& path);
  // Whether the file `name` of the folder now has the bytes the set describes.
  bool holdsSetFile(const std::string& name);
  // The recovery files, as the repair reads them.
  std::vector<const recovery::ByteSource*> sourceList() const;

  FileServices& files_;
  QString folder_;
  QStringList recoveryNames_;
  std::vector<std::unique_ptr<Source>> sources_;
  recovery::ReadSet read_;
  recovery::SetCheck lastCheck_;
};

// The user's words for a file's state: "missing" or "damaged" (empty for a sound one).
QString stateWords(RecoveredFileState state);

// The user's words for a loss beyond the recovery data.
QString beyondRecoveryWords(const RecoveryCheck& checked);

// The user's words for what `checked` (not sound) allows: the repair command for the chain that
// begins at `firstPiecePath` when the recovery data covers the loss, else beyondRecoveryWords.
QString recoveryAdvice(const RecoveryCheck& checked, const QString& firstPiecePath);

// For a chain that failed: recoveryAdvice from the recovery files beside `firstPiecePath`;
// nothing when there are none, they find nothing lost, or they cannot be read. Never throws.
std::optional<QString> recoveryAdviceFor(FileServices& files, const QString& firstPiecePath);

}  // namespace chain

}  // namespace tesselon
