// Scratch files of one run.
#include "staging/scratch_files.h"

#include <string>

#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"

namespace tesselon {

ScratchFiles::ScratchFiles(FileServices& files, std::string folder)
    : files_(files), folder_(paths::join(folder, {})) {
  runfiles::removeLeftovers(files_, folder_);
}

ScratchFiles::~ScratchFiles() {
  for (const std::string& path : paths_) bestEffort([&] { files_.remove(path); });
}

OpenFile ScratchFiles::create(const std::string& name, std::string* path) {
  // The tag keeps the run's scratch files apart from each other and from the joiner's output
  // ("0", "1", ...): scratch number, then attempt.
  const std::string number = std::to_string(paths_.size() + 1);
  for (int attempt = 0;; ++attempt) {
    const std::string at =
        folder_ + runfiles::hiddenName(name, "7-" + number + '-' + std::to_string(attempt), "part");
    try {
      OpenFile file = OpenFile::open(files_, at, OpenMode::kBinaryNew);
      paths_.push_back(at);
      *path = at;
      return file;
    } catch (const RuntimeFailure&) {
      if (!files_.exists(at) || attempt >= kMostAttempts) throw;
    }
  }
}

}  // namespace tesselon
