// Output that appears whole or not at all.
//
// Every file of a run is written under a hidden staging name in its folder. Only when all of them
// are complete does commit() move them to their own names; a file that stood under such a name
// before is moved aside first and deleted only once every new file is in place. When anything
// fails, the folder is put back as it was: staged files are deleted and moved-aside files return.
#pragma once

#include <QString>
#include <vector>

#include "platform/file_services.h"

class StagedFiles {
 public:
  StagedFiles(FileServices& files, QString folder);
  ~StagedFiles();  // discards whatever was not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Opens a new, empty staging file for the file `name` of the folder and returns its number.
  FileNumber create(const QString& name);

  // Closes a file that create() opened, once it is written.
  void close(FileNumber number);

  // Moves every staged file to its own name. Throws RuntimeFailure after restoring the folder,
  // also when a folder (not a link to one) stands under one of the names.
  void commit();

  // Deletes the staged files (closing them) and restores what commit() had moved; never throws.
  void discard();

  // The path a staged file will have once committed, for its staging path `stagedPath`; empty
  // when `stagedPath` is not one of this run's staging paths.
  QString finalPathOf(const QString& stagedPath) const;

 private:
  struct Entry {
    QString name;        // the file's own name in the folder
    QString stagedPath;  // where it is written
    QString asidePath;   // where the earlier file of that name waits during commit, if any
    FileNumber number = 0;
    bool open = false;
    bool placed = false;  // moved to its own name
  };

  // Leftovers of earlier runs under a hidden name are stepped over this many times at most.
  static constexpr int kMostAttempts = 1000;

  // The longest file name, in bytes, that the usual file systems take.
  static constexpr qsizetype kLongestName = 255;

  // The hidden name of the file `name` (entry `index` of the run) while staged ("part") or moved
  // aside ("old"); `attempt` steps over leftovers of earlier runs.
  QString hiddenPath(const QString& name, const char* kind, size_t index, int attempt) const;
  QString freeHiddenPath(const QString& name, const char* kind, size_t index) const;
  QString pathOf(const QString& name) const;

  FileServices& files_;
  QString folder_;
  QString pid_;
  std::vector<Entry> entries_;
  bool committed_ = false;
};
