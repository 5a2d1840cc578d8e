// Shared logic of the file services, built on the virtual primitives.
#include "platform/file_services.h"

#include <algorithm>

#include "platform/failure.h"

namespace tesselon {

std::string FileServices::readBytes(FileNumber number, std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  read(number, bytes.data(), size);
  return bytes;
}

std::string FileServices::readAll(FileNumber number) {
  std::string all;
  const std::int64_t total = length(number);
  constexpr std::int64_t kStep = 1 << 16;
  seek(number, 0);
  while (static_cast<std::int64_t>(all.size()) < total) {
    const std::int64_t step = std::min(kStep, total - static_cast<std::int64_t>(all.size()));
    all += readBytes(number, step);
  }
  return all;
}

void FileServices::copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to,
                          std::int64_t toOffset, std::int64_t size) {
  seek(from, fromOffset);
  seek(to, toOffset);
  copy(from, to, size);
}

bool FileServices::holdFolder(const std::string& path) {
  try {
    createFolder(path);
    return true;
  } catch (const RuntimeFailure& failure) {
    // Made by someone else meanwhile, or there before: a real folder is as good as a new one.
    if (failure.kind() != FailureKind::kExists || isLink(path) || !isFolder(path)) throw;
    return false;
  }
}

std::unique_ptr<FolderLock> FileServices::lockFolder(const std::string& path) {
  (void)path;
  return std::make_unique<FolderLock>();
}

}  // namespace tesselon
