// Shared logic of the file services, built on the virtual primitives.
#include "platform/file_services.h"

#include "platform/failure.h"

namespace tesselon {

QByteArray FileServices::readBytes(FileNumber number, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  read(number, bytes.data(), size);
  return bytes;
}

QByteArray FileServices::readAll(FileNumber number) {
  QByteArray all;
  qint64 total = length(number);
  constexpr qint64 kStep = 1 << 16;
  seek(number, 0);
  while (all.size() < total) {
    qint64 step = std::min(kStep, total - all.size());
    all += readBytes(number, step);
  }
  return all;
}

void FileServices::copyAt(FileNumber from, qint64 fromOffset, FileNumber to, qint64 toOffset,
                          qint64 size) {
  seek(from, fromOffset);
  seek(to, toOffset);
  copy(from, to, size);
}

bool FileServices::holdFolder(const QString& path) {
  try {
    createFolder(path);
    return true;
  } catch (const RuntimeFailure& failure) {
    // Made by someone else meanwhile, or there before: a real folder is as good as a new one.
    if (failure.kind() != FailureKind::kExists || isLink(path) || !isFolder(path)) throw;
    return false;
  }
}

std::unique_ptr<FolderLock> FileServices::lockFolder(const QString& path) {
  Q_UNUSED(path);
  return std::make_unique<FolderLock>();
}

}  // namespace tesselon
