// File services that hand every operation on to other file services: the base of test doubles
// that watch or change a few operations and leave the rest to a real implementation.
//
// It lives with the test doubles, not in platform/, because only they wrap file services; the
// program itself always talks to one implementation. A subclass overrides what it changes and
// calls the same function here (or inner()) to go on. Every virtual of FileServices is
// forwarded, the ones with a default body included (startFlush, readAt, writeAt, concurrentCopies,
// filesLeftToOpen, copyAt, reserve), so that the inner implementation's own versions are the ones
// that run: a wrapper never falls back on the interface's defaults built on seek() and copy().
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

class ForwardingFileServices : public FileServices {
 public:
  // The QString forms of FileServices, for callers still on QString.
  using FileServices::createFolder;
  using FileServices::exists;
  using FileServices::find;
  using FileServices::flushFileSystem;
  using FileServices::flushFolder;
  using FileServices::holdFolder;
  using FileServices::isFile;
  using FileServices::isFolder;
  using FileServices::isLink;
  using FileServices::lengthOf;
  using FileServices::lockFolder;
  using FileServices::nameUnnamed;
  using FileServices::open;
  using FileServices::openUnnamed;
  using FileServices::releaseFolder;
  using FileServices::remove;
  using FileServices::removeFolder;
  using FileServices::rename;
  using FileServices::sameFile;
  using FileServices::writeBytes;

  // Takes over `inner`, to which every operation goes.
  explicit ForwardingFileServices(std::unique_ptr<FileServices> inner) : inner_(std::move(inner)) {}

  FileServices& inner() const { return *inner_; }

  FileNumber freeNumber() override { return inner_->freeNumber(); }
  void open(FileNumber number, const std::string& path, OpenMode mode) override {
    inner_->open(number, path, mode);
  }
  bool openUnnamed(FileNumber number, const std::string& intendedPath) override {
    return inner_->openUnnamed(number, intendedPath);
  }
  void nameUnnamed(FileNumber number, const std::string& path) override {
    inner_->nameUnnamed(number, path);
  }
  void startFlush(FileNumber number, std::int64_t offset, std::int64_t size) override {
    inner_->startFlush(number, offset, size);
  }
  void flush(FileNumber number) override { inner_->flush(number); }
  void flushFileSystem(const std::string& path) override { inner_->flushFileSystem(path); }
  void flushFolder(const std::string& path) override { inner_->flushFolder(path); }
  void close(FileNumber number) override { inner_->close(number); }
  void closeAll() override { inner_->closeAll(); }
  void read(FileNumber number, char* data, std::int64_t size) override {
    inner_->read(number, data, size);
  }
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override {
    inner_->readAt(number, offset, data, size);
  }
  void write(FileNumber number, const char* data, std::int64_t size) override {
    inner_->write(number, data, size);
  }
  void writeAt(FileNumber number, std::int64_t offset, const char* data,
               std::int64_t size) override {
    inner_->writeAt(number, offset, data, size);
  }
  void seek(FileNumber number, std::int64_t offset) override { inner_->seek(number, offset); }
  void copy(FileNumber from, FileNumber to, std::int64_t size) override {
    inner_->copy(from, to, size);
  }
  int concurrentCopies() const override { return inner_->concurrentCopies(); }
  std::int64_t filesLeftToOpen() const override { return inner_->filesLeftToOpen(); }
  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override {
    inner_->copyAt(from, fromOffset, to, toOffset, size);
  }
  void truncate(FileNumber number, std::int64_t size) override { inner_->truncate(number, size); }
  void reserve(FileNumber number, std::int64_t size) override { inner_->reserve(number, size); }
  void makeExecutable(FileNumber number) override { inner_->makeExecutable(number); }
  int permissionsOf(FileNumber number) override { return inner_->permissionsOf(number); }
  void setPermissions(FileNumber number, int permissions) override {
    inner_->setPermissions(number, permissions);
  }
  std::string contentVersion(FileNumber number) override { return inner_->contentVersion(number); }
  std::int64_t length(FileNumber number) override { return inner_->length(number); }
  std::int64_t lengthOf(const std::string& path) override { return inner_->lengthOf(path); }
  bool exists(const std::string& path) override { return inner_->exists(path); }
  bool isFolder(const std::string& path) override { return inner_->isFolder(path); }
  bool isFile(const std::string& path) override { return inner_->isFile(path); }
  bool isLink(const std::string& path) override { return inner_->isLink(path); }
  bool sameFile(const std::string& a, const std::string& b) override {
    return inner_->sameFile(a, b);
  }
  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override {
    return inner_->find(folder, pattern, what);
  }
  void createFolder(const std::string& path) override { inner_->createFolder(path); }
  void remove(const std::string& path) override { inner_->remove(path); }
  void removeFolder(const std::string& path) override { inner_->removeFolder(path); }
  void rename(const std::string& from, const std::string& to) override { inner_->rename(from, to); }

 private:
  std::unique_ptr<FileServices> inner_;
};

}  // namespace tesselon
