// What the command line asks of the paths the user types, on std::filesystem: made absolute and
// clean the way the commands have always shown them, and what stands there. Paths are UTF-8 on
// every system (on Windows they are handed to the system as wide characters, never through the
// ANSI code page).
#pragma once

#include <cstdint>
#include <string>

namespace tesselon {

namespace cli {

// `path` made absolute against the current folder and cleaned lexically: "." and empty parts
// dropped, ".." taking the part before it away (never above the root), the native separator
// throughout. A final separator stays, so that "folder/" keeps saying it names a folder. An
// empty path stays empty.
std::string absolutePath(const std::string& path);

// The folder of an absolute path made by absolutePath(), without a final separator unless it is
// the root: "/a/b" gives "/a", "/b" gives "/".
std::string parentFolder(const std::string& absolute);

// What stands at a path, following symbolic links; a path that cannot be looked at is missing.
struct PathState {
  bool exists = false;
  bool isFile = false;  // a regular file
  bool isFolder = false;
  std::int64_t size = 0;  // a regular file's length
};
PathState pathState(const std::string& path);

// The system's folder for temporary files, absolute and clean, without a final separator: $TMPDIR
// or /tmp on POSIX (its links resolved), the user's temporary folder on Windows.
std::string temporaryFolder();

}  // namespace cli

}  // namespace tesselon
