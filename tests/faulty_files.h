// Test double of the file services: forwards to the system's and fails on request, as a full
// disk, a folder that cannot be written or a listing the system refuses would.
#pragma once

#include <cerrno>
#include <memory>

#include "platform/failure.h"
#include "platform/file_services.h"

// Passes calls on to the system's file services and throws a RuntimeFailure where a public switch
// asks for one. The switches are read at each call, so a test can set or clear them between steps,
// and a refusal lasts until its switch is cleared. A refused open, listing or rename throws before
// the real call and so leaves the disk untouched, whereas a copy that exceeds its budget first
// writes what still fits.
class FaultyFiles final : public FileServices {
 public:
  qint64 copyBudget = -1;  // bytes a copy may still write before the disk is "full"; -1: no end
  bool refuseNewFiles = false;
  bool refuseRename = false;
  bool refuseListing = false;

  FileNumber freeNumber() override { return real_->freeNumber(); }
  void open(FileNumber n, const QString& path, OpenMode mode) override {
    // Every mode but kBinaryRead is refused, even when the file already exists.
    if (refuseNewFiles && mode != OpenMode::kBinaryRead) {
      throw failureFromErrno(u"open"_qs, path, EACCES);
    }
    real_->open(n, path, mode);
  }
  void close(FileNumber n) override { real_->close(n); }
  void closeAll() override { real_->closeAll(); }
  void read(FileNumber n, char* data, qint64 size) override { real_->read(n, data, size); }
  void write(FileNumber n, const char* data, qint64 size) override { real_->write(n, data, size); }
  void seek(FileNumber n, qint64 offset) override { real_->seek(n, offset); }
  void copy(FileNumber from, FileNumber to, qint64 size) override {
    // With a budget of 100, a copy of 60 leaves 40; the next copy of 60 moves 40 bytes, sets the
    // budget to 0 and throws ENOSPC. A copy of exactly 40 would still have succeeded. Just copies
    // are charged: write() neither checks nor lowers the budget.
    if (copyBudget >= 0 && size > copyBudget) {
      real_->copy(from, to, copyBudget);
      copyBudget = 0;
      // The path is empty because a copy is given file numbers, not names.
      throw failureFromErrno(u"copy"_qs, {}, ENOSPC);
    }
    // The test keeps -1 meaning no limit; the budget is charged before the copy, so it stays spent
    // even if the real copy throws.
    if (copyBudget >= 0) copyBudget -= size;
    real_->copy(from, to, size);
  }
  void truncate(FileNumber n, qint64 size) override { real_->truncate(n, size); }
  void makeExecutable(FileNumber n) override { real_->makeExecutable(n); }
  qint64 length(FileNumber n) override { return real_->length(n); }
  qint64 lengthOf(const QString& path) override { return real_->lengthOf(path); }
  bool exists(const QString& path) override { return real_->exists(path); }
  bool isFolder(const QString& path) override { return real_->isFolder(path); }
  bool isLink(const QString& path) override { return real_->isLink(path); }
  bool sameFile(const QString& a, const QString& b) override { return real_->sameFile(a, b); }
  QStringList find(const QString& folder, const QString& pattern, Listing what) override {
    if (refuseListing) throw failureFromErrno(u"find"_qs, folder, EIO);
    return real_->find(folder, pattern, what);
  }
  void createFolder(const QString& path) override { real_->createFolder(path); }
  void remove(const QString& path) override { real_->remove(path); }
  void rename(const QString& from, const QString& to) override {
    // The failure names the target of the rename, not its source.
    if (refuseRename) throw failureFromErrno(u"rename"_qs, to, EACCES);
    real_->rename(from, to);
  }

 private:
  // Each object creates and owns its own system services, so open file numbers belong to that
  // object's instance.
  std::unique_ptr<FileServices> real_ = makeSystemFileServices();
};
