// Output that appears whole or not at all, and survives a power cut once it has appeared.
//
// Every file of a run is written without a name (where the file system can hold such files) or
// under a hidden name of the run's own, so a run killed while writing leaves nothing under a
// final name, and nothing at all in the first case; another run clears the hidden leftovers of
// runs that died (platform/run_files.h). Only when all files are complete does commit() give
// them their own names: with flushing on, their data is on the disk before the first name
// appears, and the names are on the disk when commit() returns. A file that stood under such a
// name before is moved aside first and deleted once every new file is in place; when anything
// fails, the folder is put back as it was. A run writes many files at once: they are flushed
// together, with one flush of the file system (as `sync -f` does) before the first name.
//
// Files created as entry points (the first piece of a chain, a restore script: what a user starts
// a rebuild from) get their names last, and whatever stood under their names goes aside before
// any new file is named. So a run killed while naming never leaves an entry point that leads
// into a mix of its files and an earlier run's.
//
// A commit that moves earlier files aside, or retires files of an earlier set (retire()), keeps a
// record of what it moves before it moves anything (platform/commit_journal.h): a run killed in
// the middle of such a commit is undone by the next run in the folder, which puts the earlier
// files back. So the folder ends with the earlier files whole or with the new ones whole, never
// with a mix of both.
//
// That is a split's way (and the repair's, which writes rebuilt pieces back, having kept each
// damaged one under "NAME.N" itself: join/chain_recovery.h): the new files replace what stood
// under their names. A join's rebuilt file replaces nothing: with
// TakenName::kBackupName, a file whose name is taken gets that name followed by a suffix
// instead ("movie.avi" becomes "movie.aviTSL.bak"), nothing moves aside and no record is kept;
// every naming refuses a taken name, so a run that takes the name meanwhile only sends the file
// to the second name, and a second name taken too fails the commit. The join's file is also
// flushed by itself (FlushScope::kEachFile: for one file, a flush of the whole file system would
// wait for every other writer's data too), and closed only once its name is flushed, so that a
// write the system reports only at the close still fails the commit and takes the name back.
//
// A new kind of output takes this unit with the options that say its policy, and the copy
// pipeline (staging/copy_pipeline.h) for its data; the rules above hold for it unchanged.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

// What a commit does with a name that something stands under already.
enum class TakenName {
  kReplace,     // the file there is replaced, as the opening comment says (a split, a repair)
  kBackupName,  // the new file takes the name followed by StagingOptions::backupSuffix (a join)
};

// How files are flushed before they are named.
enum class FlushScope {
  kFileSystem,  // one flush of the file system for every file of the run (many files)
  kEachFile,    // each file by itself, closed only once its name is flushed (one or a few)
};

struct StagingOptions {
  // Flush the files before the first is named, and the folder after the names; off only for
  // scratch work, which a power cut may lose.
  bool flush = true;
  TakenName taken = TakenName::kReplace;
  std::string backupSuffix;  // for TakenName::kBackupName
  FlushScope flushScope = FlushScope::kFileSystem;

  // A split's set, or pieces written back: whatever stood under the names is replaced.
  static StagingOptions replacing(bool flush) {
    StagingOptions options;
    options.flush = flush;
    return options;
  }
  // A rebuilt file that never replaces one: a taken name gets `suffix`.
#ifdef QT_CORE_LIB
  // For callers still on QString (a template, so that a literal takes the std::string one).
  template <std::same_as<QString> Q>
  static StagingOptions besideTaken(const Q& suffix, bool flush) {
    return besideTaken(suffix.toStdString(), flush);
  }
#endif
  static StagingOptions besideTaken(std::string suffix, bool flush) {
    StagingOptions options = replacing(flush);
    options.taken = TakenName::kBackupName;
    options.backupSuffix = std::move(suffix);
    options.flushScope = FlushScope::kEachFile;
    return options;
  }
};

class StagedFiles {
 public:
  enum class Role { kPlain, kEntryPoint };

  // `flush`: flush the files before the first is named, and the folder after the names.
  StagedFiles(FileServices& files, std::string folder, bool flush = true)
      : StagedFiles(files, std::move(folder), StagingOptions::replacing(flush)) {}
  StagedFiles(FileServices& files, std::string folder, StagingOptions options);
  ~StagedFiles();  // discards whatever was not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Opens a new, empty file that will become the file `name` of the folder; returns its number.
  FileNumber create(const std::string& name, Role role = Role::kPlain);

  // Tells that the file `number` (from create()) is completely written: a file under a hidden
  // name is closed (with FlushScope::kEachFile, only once named). A file without a name stays
  // open until commit(), as closing would lose it. (The writer starts each file's write-back as
  // it finishes it: FileServices::startFlush.)
  void close(FileNumber number);

  // Reads `size` bytes at `offset` of the written file that will be `name` (the last one created
  // under that name), wherever it is staged: by its open number, or through a read-only handle
  // on its hidden name (kept open for the next read of the same file, closed by commit() and
  // discard()). Fails as FileServices::readAt(). Safe to call from several threads at once
  // where the file services read on several threads (concurrentCopies()), while no other call
  // runs.
  void readAt(const std::string& name, std::int64_t offset, char* data, std::int64_t size);

  // Asks commit() to take away, with the names it gives, the files that `find` names: files of
  // the folder that belong to what the new files replace (an earlier set's surplus pieces and
  // companion files). `find` runs under the folder's naming lock, once the names given are
  // known; it is handed those names, case-folded, and names in their place are never taken
  // away. What it names goes aside in the commit and is deleted once every new name stands;
  // a failed commit puts it back.
  using RetiredFiles =
      std::function<std::vector<std::string>(const std::set<std::string>& givenNames)>;
  void retire(RetiredFiles find) { retired_ = std::move(find); }

  // Gives every file its own name. Throws RuntimeFailure after restoring the folder, also when a
  // folder (not a link to one) stands under one of the names (TakenName::kReplace) or when both
  // names are taken (kBackupName).
  void commit();

  // The name that the file created as `name` got in the commit, or was to get when the naming
  // failed (with kBackupName, the second name when the first is taken); kept after discard().
  // Empty while the commit has not come to it.
  std::string givenName(const std::string& name) const {
    const auto it = given_.find(name);
    return it == given_.end() ? std::string() : it->second;
  }

  // Deletes the files not yet committed (closing them) and restores what commit() had moved;
  // never throws.
  void discard();

  // The path a file will have once committed, for the path `stagedPath` that failures on it
  // carry; empty when `stagedPath` is not one of this run's hidden paths.
  std::string finalPathOf(const std::string& stagedPath) const;

#ifdef QT_CORE_LIB
  // For callers still on QString (templates, so that a literal takes the std::string ones).
  template <std::same_as<QString> Q>
  StagedFiles(FileServices& files, const Q& folder, bool flush = true)
      : StagedFiles(files, folder.toStdString(), flush) {}
  template <std::same_as<QString> Q>
  StagedFiles(FileServices& files, const Q& folder, StagingOptions options)
      : StagedFiles(files, folder.toStdString(), std::move(options)) {}
  template <std::same_as<QString> Q>
  FileNumber create(const Q& name, Role role = Role::kPlain) {
    return create(name.toStdString(), role);
  }
  template <std::same_as<QString> Q>
  QString givenName(const Q& name) const {
    return QString::fromStdString(givenName(name.toStdString()));
  }
#endif

 private:
  struct Entry {
    std::string name;        // the file's own name in the folder
    std::string stagedPath;  // where it is written; empty for a file without a name
    std::string asidePath;   // where the earlier file of that name waits during commit, if any
    OpenFile file;           // open until written; without a name, until committed or spilled
    Role role = Role::kPlain;
    bool written = false;     // close() was called
    bool placed = false;      // standing under its own name (placedName)
    std::string placedName;   // the name it got: its own, or the backup name
    bool movedAside = false;  // the earlier file stands at asidePath
  };
  // A file of the folder that the commit takes away.
  struct Retired {
    std::string name;
    std::string asidePath;
    bool movedAside = false;
  };

  // Leftovers of earlier runs under a hidden name are stepped over this many times at most.
  static constexpr int kMostAttempts = 1000;

  std::string hiddenPath(const std::string& name, const char* kind, size_t index,
                         int attempt) const;
  std::string freeHiddenPath(const std::string& name, const char* kind, size_t index) const;
  std::string pathOf(const std::string& name) const;
  // Runs `act` (which refuses a taken name) with this run's hidden path for `name`, stepping
  // over leftovers of earlier runs; returns the path it succeeded with.
  std::string atHiddenPath(const std::string& name, const char* kind, size_t index,
                           const std::function<void(const std::string& path)>& act);
  void createHidden(Entry& entry);
  // Gives the written files without a name hidden names and closes them, to free open files;
  // false when there was none.
  bool spill();
  void moveAside(Entry& entry);  // moves whatever stands under the entry's name out of the way
  void place(Entry& entry);      // gives the entry its own name
  // Gives the entry its own name or, where that is taken, the backup name (kBackupName).
  void placeBeside(Entry& entry);
  void commitReplacing();
  void commitBeside();
  // Under the naming lock: the places aside of the earlier files under the names to give and of
  // the retired files, and the record of the commit when anything is to move.
  void planMoves();

  FileServices& files_;
  std::string folder_;
  StagingOptions options_;
  bool flush_;
  bool unnamedFiles_ = true;  // false once the file system refused one
  std::vector<Entry> entries_;
  RetiredFiles retired_;
  std::vector<Retired> retiring_;
  std::string record_;                        // the commit's record, while it stands
  std::map<std::string, std::string> given_;  // givenName()
  bool committed_ = false;
  // The handle readAt() keeps on a hidden file, and that file's path.
  OpenFile readBack_;
  std::string readBackPath_;
  std::mutex readBackLock_;
};

}  // namespace tesselon
