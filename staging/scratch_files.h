// Scratch files of one run: files that only this run reads, kept under hidden names of the run's
// own (platform/run_files.h) in one folder, and removed when the run is done with them.
//
// They never take a final name. The destructor removes every one of them, on success and on
// every failure alike; a run killed at any moment leaves only hidden run files, which the next
// run that clears the folder's leftovers (runfiles::removeLeftovers) takes away. (Output that
// does take a name is staged with StagedFiles: staging/staged_files.h.)
#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

class ScratchFiles {
 public:
  // Scratch files in `folder`, after clearing the leftovers that dead runs left there.
  ScratchFiles(FileServices& files, std::string folder);
  ~ScratchFiles();  // removes every scratch file; never throws
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;

  // A new, empty file (read and write, its owner's alone) that stands for the file `name`;
  // `*path` is where it stands. Throws RuntimeFailure when the folder refuses it.
  OpenFile create(const std::string& name, std::string* path);

  const std::string& folder() const { return folder_; }
  // Where the scratch files made so far stand.
  const std::vector<std::string>& paths() const { return paths_; }

#ifdef QT_CORE_LIB
  // For callers still on QString (a template, so that a literal takes the std::string one).
  template <std::same_as<QString> Q>
  ScratchFiles(FileServices& files, const Q& folder) : ScratchFiles(files, folder.toStdString()) {}
  OpenFile create(const QString& name, QString* path) {
    std::string at;
    OpenFile file = create(name.toStdString(), &at);
    *path = QString::fromStdString(at);
    return file;
  }
#endif

 private:
  // Leftovers of earlier runs under a hidden name are stepped over this many times at most.
  static constexpr int kMostAttempts = 1000;

  FileServices& files_;
  std::string folder_;
  std::vector<std::string> paths_;
};

}  // namespace tesselon
