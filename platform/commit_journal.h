// The record a commit keeps while it replaces files in a folder, so that a run killed in the
// middle of it can be undone by the next run, leaving the folder's earlier files whole.
//
// A commit that moves earlier files out of the way (files under the names it gives, files of an
// earlier set that it retires) writes, before it moves anything, a hidden run file of kind
// "commit" (platform/run_files.h) that lists every name it will give, with the place each
// earlier file under that name goes to, and every file it retires with its place. The record is
// flushed, and the folder too, before the first move; it goes only once every new name is given
// and flushed. So while a record of a dead run stands in a folder, that run's commit did not
// finish, and undoing it is safe: every earlier file moved aside is put back under its name
// (what the run had named there in its place goes), and every name the run gave where nothing
// stood goes again. A file under a name the record gives is taken away only when it has the
// length the record gives for the new file: a record that came into the folder from elsewhere
// cannot make a file of the user's go that merely bears one of its names.
//
//   tesselon commit 1
//   N <TAB> OLD <TAB> NAME <TAB> ASIDE <TAB> LENGTH
//                                           a name the commit gives, to a file of LENGTH bytes;
//                                           OLD is 1 when an earlier file stood there and goes
//                                           to ASIDE, else 0 (ASIDE then empty)
//   R <TAB> NAME <TAB> ASIDE                an earlier file the commit retires, moved to ASIDE
//   end
//
// Names are percent-encoded UTF-8; every line ends with LF. A record without its "end" line was
// cut short before the commit moved anything, and only goes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/file_services.h"

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

namespace commitjournal {

struct Entry {
  enum class Kind { kNamed, kRetired };
  Kind kind = Kind::kNamed;
  std::string name;          // in the folder
  std::string aside;         // the hidden name the earlier file goes to; empty: nothing stood there
  std::int64_t length = -1;  // kNamed: the new file's length; -1: not known, and no file goes
};

// Writes this process's record of a commit of `entries` in `folder` (its hidden name made from
// `firstName`), flushes it and the folder, and returns its path. Throws RuntimeFailure when it
// cannot be written, leaving nothing.
std::string write(FileServices& files, const std::string& folder, const std::string& firstName,
                  const std::vector<Entry>& entries);

// Removes the record `path` of a commit that finished, and flushes the folder. Best effort: a
// record left behind undoes a commit that finished only when the folder was flushed after it.
void finish(FileServices& files, const std::string& path);

// Undoes, under the folder's naming lock, the commits whose record stands in `folder` and whose
// run no longer exists, and removes their records. Best effort, never throws; returns the
// process ids whose records could not be dealt with wholly: their moved-aside files must stay.
std::set<std::int64_t> undoDeadCommits(FileServices& files, const std::string& folder);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline QString write(FileServices& files, const QString& folder, const QString& firstName,
                     const std::vector<Entry>& entries) {
  return QString::fromStdString(
      write(files, folder.toStdString(), firstName.toStdString(), entries));
}
inline void finish(FileServices& files, const QString& path) { finish(files, path.toStdString()); }
inline std::set<std::int64_t> undoDeadCommits(FileServices& files, const QString& folder) {
  return undoDeadCommits(files, folder.toStdString());
}
#endif

}  // namespace commitjournal

}  // namespace tesselon
