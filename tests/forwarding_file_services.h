// File services for tests: every operation goes to the system's implementation, after a hook
// that sees the operation's name and path and may throw to make that operation fail. Copies
// ("copy", also copyAt) may run on the split's worker threads; the hook is called under a lock.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/failure.h"
#include "platform/file_services.h"

class ForwardingFileServices final : public FileServices {
 public:
  // Called before each operation: `operation` is the method's name, `path` the path it names
  // (empty for operations on a file number). Throwing from it fails that operation.
  std::function<void(const QString& operation, const QString& path)> before;

  // A hook that fails the `n`th call (counted from 1) of `operation` with a RuntimeFailure;
  // `fired`, when given, tells afterwards whether that call was made.
  static std::function<void(const QString&, const QString&)> failNth(
      QString operation, int n, std::shared_ptr<bool> fired = nullptr) {
    auto count = std::make_shared<int>(0);
    if (fired) *fired = false;
    return [operation, n, count, fired](const QString& op, const QString& path) {
      if (op == operation && ++*count == n) {
        if (fired) *fired = true;
        throw RuntimeFailure(op, path, u"injected failure"_qs);
      }
    };
  }

  FileNumber freeNumber() override { return inner_->freeNumber(); }
  void open(FileNumber number, const QString& path, OpenMode mode) override {
    hook(u"open"_qs, path);
    inner_->open(number, path, mode);
  }
  void close(FileNumber number) override {
    hook(u"close"_qs, {});
    inner_->close(number);
  }
  void closeAll() override { inner_->closeAll(); }
  void read(FileNumber number, char* data, qint64 size) override {
    hook(u"read"_qs, {});
    inner_->read(number, data, size);
  }
  void write(FileNumber number, const char* data, qint64 size) override {
    hook(u"write"_qs, {});
    inner_->write(number, data, size);
  }
  void seek(FileNumber number, qint64 offset) override { inner_->seek(number, offset); }
  void copy(FileNumber from, FileNumber to, qint64 size) override {
    hook(u"copy"_qs, {});
    inner_->copy(from, to, size);
  }
  int concurrentCopies() const override {
    return concurrency > 0 ? concurrency : inner_->concurrentCopies();
  }
  void copyAt(FileNumber from, qint64 fromOffset, FileNumber to, qint64 toOffset,
              qint64 size) override {
    hook(u"copy"_qs, {});
    inner_->copyAt(from, fromOffset, to, toOffset, size);
  }
  void truncate(FileNumber number, qint64 size) override {
    hook(u"truncate"_qs, {});
    inner_->truncate(number, size);
  }
  void makeExecutable(FileNumber number) override { inner_->makeExecutable(number); }
  qint64 length(FileNumber number) override { return inner_->length(number); }
  qint64 lengthOf(const QString& path) override {
    hook(u"lengthOf"_qs, path);
    return inner_->lengthOf(path);
  }
  bool exists(const QString& path) override {
    ++lookUps;
    return inner_->exists(path);
  }
  bool isFolder(const QString& path) override {
    ++lookUps;
    return inner_->isFolder(path);
  }
  bool isLink(const QString& path) override {
    ++lookUps;
    return inner_->isLink(path);
  }
  bool sameFile(const QString& a, const QString& b) override {
    ++lookUps;
    return inner_->sameFile(a, b);
  }
  QStringList find(const QString& folder, const QString& pattern, Listing what) override {
    hook(u"find"_qs, folder);
    return inner_->find(folder, pattern, what);
  }
  void createFolder(const QString& path) override {
    hook(u"createFolder"_qs, path);
    inner_->createFolder(path);
  }
  void remove(const QString& path) override {
    hook(u"remove"_qs, path);
    inner_->remove(path);
  }
  void rename(const QString& from, const QString& to) override {
    hook(u"rename"_qs, to);
    inner_->rename(from, to);
  }

  // How many existence, folder, link and same-file look-ups were made.
  int lookUps = 0;

  // When above 0, what concurrentCopies() reports instead of the system's answer (1 keeps every
  // copy on the calling thread).
  int concurrency = 0;

 private:
  // Copies may run on other threads: the hook runs under a lock.
  void hook(const QString& operation, const QString& path) {
    std::lock_guard lock(hookLock_);
    if (before) before(operation, path);
  }

  std::mutex hookLock_;
  std::unique_ptr<FileServices> inner_ = makeSystemFileServices();
};
