// An open file that owns its file number: closed by its destructor, or by close(), which reports
// what a failed close tells (a write the system could only report then).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

#include "platform/file_services.h"

namespace tesselon {

class OpenFile {
 public:
  OpenFile() = default;  // holds no file
  // Takes over `number`, already open in `files`.
  OpenFile(FileServices& files, FileNumber number) : files_(&files), number_(number) {}
  OpenFile(OpenFile&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), number_(std::exchange(other.number_, 0)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Closes a file still held, quietly: a caller that must know whether the close went well (a
  // file that was written) calls close() first.
  ~OpenFile() { closeQuietly(); }

  // Opens `path` in `mode` under a free number; fails as FileServices::open() does.
  static OpenFile open(FileServices& files, const QString& path, OpenMode mode);
  // A new file without a name in the folder of `intendedPath` (FileServices::openUnnamed());
  // nothing where the file system cannot hold one.
  static std::optional<OpenFile> openUnnamed(FileServices& files, const QString& intendedPath);

  bool isOpen() const { return files_ != nullptr; }
  FileNumber number() const { return number_; }
  FileServices& services() const { return *files_; }

  // Closes the file; a failure (the file is closed all the same) is thrown. Does nothing when no
  // file is held.
  void close();
  // Closes the file, ignoring a failure: for files whose work is given up anyway.
  void closeQuietly() noexcept;
  // Gives up ownership without closing: the caller now closes `number()` itself.
  FileNumber release();

  // The operations of FileServices on this file.
  void read(char* data, qint64 size) { files_->read(number_, data, size); }
  void readAt(qint64 offset, char* data, qint64 size) {
    files_->readAt(number_, offset, data, size);
  }
  QByteArray readBytes(qint64 size) { return files_->readBytes(number_, size); }
  QByteArray readAll() { return files_->readAll(number_); }
  void write(const char* data, qint64 size) { files_->write(number_, data, size); }
  void writeBytes(const QByteArray& bytes) { files_->writeBytes(number_, bytes); }
  void seek(qint64 offset) { files_->seek(number_, offset); }
  qint64 length() { return files_->length(number_); }
  void truncate(qint64 size) { files_->truncate(number_, size); }
  void reserve(qint64 size) { files_->reserve(number_, size); }
  void startFlush(qint64 offset = 0, qint64 size = 0) { files_->startFlush(number_, offset, size); }
  void flush() { files_->flush(number_); }
  void makeExecutable() { files_->makeExecutable(number_); }
  void nameUnnamed(const QString& path) { files_->nameUnnamed(number_, path); }

 private:
  FileServices* files_ = nullptr;
  FileNumber number_ = 0;
};

}  // namespace tesselon
