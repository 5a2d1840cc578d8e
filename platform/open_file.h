// An open file that owns its file number: closed by its destructor, or by close(), which reports
// what a failed close tells (a write the system could only report then).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_services.h"

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#endif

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
  static OpenFile open(FileServices& files, const std::string& path, OpenMode mode);
  // A new file without a name in the folder of `intendedPath` (FileServices::openUnnamed());
  // nothing where the file system cannot hold one.
  static std::optional<OpenFile> openUnnamed(FileServices& files, const std::string& intendedPath);
#ifdef QT_CORE_LIB
  // For callers still on QString.
  static OpenFile open(FileServices& files, const QString& path, OpenMode mode) {
    return open(files, path.toStdString(), mode);
  }
  static std::optional<OpenFile> openUnnamed(FileServices& files, const QString& intendedPath) {
    return openUnnamed(files, intendedPath.toStdString());
  }
#endif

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
  void read(char* data, std::int64_t size) { files_->read(number_, data, size); }
  void readAt(std::int64_t offset, char* data, std::int64_t size) {
    files_->readAt(number_, offset, data, size);
  }
  std::string readBytes(std::int64_t size) { return files_->readBytes(number_, size); }
  std::string readAll() { return files_->readAll(number_); }
  void write(const char* data, std::int64_t size) { files_->write(number_, data, size); }
  void writeBytes(std::string_view bytes) { files_->writeBytes(number_, bytes); }
  void seek(std::int64_t offset) { files_->seek(number_, offset); }
  std::int64_t length() { return files_->length(number_); }
  void truncate(std::int64_t size) { files_->truncate(number_, size); }
  void reserve(std::int64_t size) { files_->reserve(number_, size); }
  void startFlush(std::int64_t offset = 0, std::int64_t size = 0) {
    files_->startFlush(number_, offset, size);
  }
  void flush() { files_->flush(number_); }
  void makeExecutable() { files_->makeExecutable(number_); }
  void nameUnnamed(const std::string& path) { files_->nameUnnamed(number_, path); }
#ifdef QT_CORE_LIB
  // For callers still on QString.
  void writeBytes(const QByteArray& bytes) { files_->writeBytes(number_, bytes); }
  void writeBytes(const char* bytes) { files_->writeBytes(number_, std::string_view(bytes)); }
  void nameUnnamed(const QString& path) { files_->nameUnnamed(number_, path.toStdString()); }
#endif

 private:
  FileServices* files_ = nullptr;
  FileNumber number_ = 0;
};

}  // namespace tesselon
