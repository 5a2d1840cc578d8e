// Shared logic of the file services, built on the virtual primitives.
#include "platform/file_services.h"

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
