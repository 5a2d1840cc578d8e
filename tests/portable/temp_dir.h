// Test helpers on standard C++ alone, for the suites that run on Linux and under Wine alike: a
// temporary folder and small file utilities. Paths are std::filesystem::path; names and text are
// UTF-8 std::string (u8path() turns one into a path on either system).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tesselon::portable {

// `utf8` as a path: on Windows the wide name, on POSIX the same bytes.
std::filesystem::path u8path(std::string_view utf8);

// The UTF-8 text of `path` (its bytes on POSIX, its wide name converted on Windows).
std::string utf8Of(const std::filesystem::path& path);

// A folder of its own below the system's folder for temporary files, made by the constructor
// and removed with everything in it by the destructor. Two at once, in one process or in two,
// never share a folder.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // `utf8Name` (one name or a relative path with "/") below the folder.
  std::filesystem::path file(std::string_view utf8Name) const;

  // Writes `bytes` to `utf8Name` below the folder, making the folders on the way; its path.
  std::filesystem::path write(std::string_view utf8Name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole content of the file at `path`; throws std::runtime_error when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Writes `bytes` to `path` (replacing it); throws std::runtime_error when that fails.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The UTF-8 names in `folder` (hidden ones included), sorted by their bytes; empty for a folder
// that is not there.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// `size` bytes that differ from place to place and from seed to seed (a fixed pseudo-random
// sequence), so that a piece out of place or a byte lost shows in a comparison.
std::string patternBytes(std::int64_t size, std::uint32_t seed = 1);

}  // namespace tesselon::portable
