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
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

class StagedFiles {
 public:
  enum class Role { kPlain, kEntryPoint };

  // `flush`: flush the files before the first is named, and the folder after the names.
  StagedFiles(FileServices& files, QString folder, bool flush = true);
  ~StagedFiles();  // discards whatever was not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Opens a new, empty file that will become the file `name` of the folder; returns its number.
  FileNumber create(const QString& name, Role role = Role::kPlain);

  // Tells that the file `number` (from create()) is completely written: a file under a hidden
  // name is closed. A file without a name stays open until commit(), as closing would lose it.
  // (The writer starts each file's write-back as it finishes it: FileServices::startFlush.)
  void close(FileNumber number);

  // Reads `size` bytes at `offset` of the written file that will be `name` (the last one created
  // under that name), wherever it is staged: by its open number, or through a read-only handle
  // on its hidden name (kept open for the next read of the same file, closed by commit() and
  // discard()). Fails as FileServices::readAt(). Safe to call from several threads at once
  // where the file services read on several threads (concurrentCopies()), while no other call
  // runs.
  void readAt(const QString& name, qint64 offset, char* data, qint64 size);

  // Asks commit() to take away, with the names it gives, the files that `find` names: files of
  // the folder that belong to what the new files replace (an earlier set's surplus pieces and
  // companion files). `find` runs under the folder's naming lock, once the names given are
  // known; it is handed those names, case-folded, and names in their place are never taken
  // away. What it names goes aside in the commit and is deleted once every new name stands;
  // a failed commit puts it back.
  using RetiredFiles = std::function<QStringList(const QSet<QString>& givenNames)>;
  void retire(RetiredFiles find) { retired_ = std::move(find); }

  // Gives every file its own name. Throws RuntimeFailure after restoring the folder, also when a
  // folder (not a link to one) stands under one of the names.
  void commit();

  // Deletes the files not yet committed (closing them) and restores what commit() had moved;
  // never throws.
  void discard();

  // The path a file will have once committed, for the path `stagedPath` that failures on it
  // carry; empty when `stagedPath` is not one of this run's hidden paths.
  QString finalPathOf(const QString& stagedPath) const;

 private:
  struct Entry {
    QString name;        // the file's own name in the folder
    QString stagedPath;  // where it is written; empty for a file without a name
    QString asidePath;   // where the earlier file of that name waits during commit, if any
    OpenFile file;       // open until written; without a name, until committed or spilled
    Role role = Role::kPlain;
    bool written = false;     // close() was called
    bool placed = false;      // standing under its own name
    bool movedAside = false;  // the earlier file stands at asidePath
  };
  // A file of the folder that the commit takes away.
  struct Retired {
    QString name;
    QString asidePath;
    bool movedAside = false;
  };

  // Leftovers of earlier runs under a hidden name are stepped over this many times at most.
  static constexpr int kMostAttempts = 1000;

  QString hiddenPath(const QString& name, const char* kind, size_t index, int attempt) const;
  QString freeHiddenPath(const QString& name, const char* kind, size_t index) const;
  QString pathOf(const QString& name) const;
  // Runs `act` (which refuses a taken name) with this run's hidden path for `name`, stepping
  // over leftovers of earlier runs; returns the path it succeeded with.
  QString atHiddenPath(const QString& name, const char* kind, size_t index,
                       const std::function<void(const QString& path)>& act);
  void createHidden(Entry& entry);
  // Gives the written files without a name hidden names and closes them, to free open files;
  // false when there was none.
  bool spill();
  void moveAside(Entry& entry);  // moves whatever stands under the entry's name out of the way
  void place(Entry& entry);      // gives the entry its own name
  // Under the naming lock: the places aside of the earlier files under the names to give and of
  // the retired files, and the record of the commit when anything is to move.
  void planMoves();

  FileServices& files_;
  QString folder_;
  bool flush_;
  bool unnamedFiles_ = true;  // false once the file system refused one
  std::vector<Entry> entries_;
  RetiredFiles retired_;
  std::vector<Retired> retiring_;
  QString record_;  // the commit's record, while it stands
  bool committed_ = false;
  // The handle readAt() keeps on a hidden file, and that file's path.
  OpenFile readBack_;
  QString readBackPath_;
  std::mutex readBackLock_;
};

}  // namespace tesselon
