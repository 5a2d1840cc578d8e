// The name of a file that openUnnamed() makes on Windows, which has no files without a name: a
// hidden run file of this process ("." NAME ".tesselon-" PID "-" TAG "-" CHECK ".part", the form
// of platform/run_files.h), so that what a power cut leaves of one is cleared by a later run as
// any other run file of a process that no longer exists, and never while this run lives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesselon {

// The hidden name for the file to be named `name` (a name without folder), of the process `pid`,
// kept apart from the others of the process by `first` and `second` (the TAG "first-second").
std::string unnamedFileName(std::string_view name, std::uint64_t pid, std::uint64_t first,
                            std::uint64_t second);

}  // namespace tesselon
