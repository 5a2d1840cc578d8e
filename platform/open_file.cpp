// The owned open file.
#include "platform/open_file.h"

#include "platform/failure.h"

namespace tesselon {

// Passes one file number from owner to owner, with a null files_ marking an object that holds
// nothing. Assignment closes the file held so far before taking the other's, and the self-check
// keeps an object from closing its own file.
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    closeQuietly();
    files_ = std::exchange(other.files_, nullptr);
    number_ = std::exchange(other.number_, 0);
  }
  return *this;
}

OpenFile OpenFile::open(FileServices& files, const std::string& path, OpenMode mode) {
  const FileNumber number = files.freeNumber();
  files.open(number, path, mode);
  return OpenFile(files, number);
}

std::optional<OpenFile> OpenFile::openUnnamed(FileServices& files,
                                              const std::string& intendedPath) {
  const FileNumber number = files.freeNumber();
  if (!files.openUnnamed(number, intendedPath)) return std::nullopt;
  return OpenFile(files, number);
}

void OpenFile::close() {
  if (!files_) return;
  // Both members are cleared before the close can throw, so the destructor never closes the same
  // number twice.
  FileServices* files = std::exchange(files_, nullptr);
  files->close(std::exchange(number_, 0));
}

void OpenFile::closeQuietly() noexcept {
  try {
    close();
  } catch (...) {
    // given up on: the number is free again all the same
  }
}

FileNumber OpenFile::release() {
  files_ = nullptr;
  return std::exchange(number_, 0);
}

}  // namespace tesselon
