// Hidden run-file names for the files of openUnnamed().
#include "platform/windows/unnamed_name.h"

#include "platform/run_files.h"

namespace tesselon {

std::string unnamedFileName(std::string_view name, std::uint64_t pid, std::uint64_t first,
                            std::uint64_t second) {
  // The one form of run files (platform/run_files.h), cut to fit as there, so that
  // runfiles::removeLeftovers() knows it.
  return runfiles::hiddenName(std::string(name),
                              std::to_string(first) + "-" + std::to_string(second), "part",
                              static_cast<std::int64_t>(pid));
}

}  // namespace tesselon
