// File services for tests that force faults: every operation goes on to another implementation
// and is recorded, and the Nth operation of one chosen kind fails as a failing disk would.
//
// A copy (copy or copyAt) counts as one read of its source and one write of its target, in that
// order, so that "fail the Nth read" and "fail the Nth write" reach the kernel copies of pieces
// as well. A fault in a copy or a write takes effect half-way: half of the bytes move before the
// failure, as when a disk fills up in the middle of a piece. A failing close still releases the
// file, as POSIX close does. Queries that cannot fail (exists, isFolder, isLink, sameFile,
// freeNumber) and reserve (a hint that never fails) are forwarded without being counted.
// Copies may run on other threads as far as the inner services allow (concurrentCopies); the
// counts then follow the order in which the copies happen to run.
#pragma once

#include <QString>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"

enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kChmod,  // makeExecutable
  kStat,   // length, lengthOf
  kList,   // find
  kCreateFolder,
  kRename,
  kRemove,
  kClose,  // close one file (closeAll releases everything and is not counted)
};

inline constexpr std::array kAllFileOps = {
    FileOp::kOpen,         FileOp::kRead,   FileOp::kWrite,  FileOp::kSeek,
    FileOp::kTruncate,     FileOp::kChmod,  FileOp::kStat,   FileOp::kList,
    FileOp::kCreateFolder, FileOp::kRename, FileOp::kRemove, FileOp::kClose,
};

// The operation's name as the failures and the test output show it ("open", "createFolder").
const char* fileOpName(FileOp op);

class FaultFileServices final : public FileServices {
 public:
  struct Operation {
    FileOp kind;
    QString path;  // the file the operation concerned (the target of a rename)
  };

  // Takes over `inner`, to which every operation is forwarded.
  explicit FaultFileServices(std::unique_ptr<FileServices> inner);

  // From now on, the `n`th operation (1-based) of `kind` fails once with a RuntimeFailure that
  // carries its path and a system reason; every other operation is forwarded unchanged.
  void failAt(FileOp kind, int n);

  // Operations of `kind` seen since construction.
  int count(FileOp kind) const;
  // Every counted operation since construction, in order.
  std::vector<Operation> operations() const;
  // The failure raised for the armed fault, once it was raised.
  std::optional<RuntimeFailure> injected() const;
  // Files opened through this object and not yet closed.
  int openFiles() const { return static_cast<int>(openPaths().size()); }
  QStringList openPaths() const;

  FileNumber freeNumber() override { return inner_->freeNumber(); }
  void open(FileNumber number, const QString& path, OpenMode mode) override;
  void close(FileNumber number) override;
  void closeAll() override;
  void read(FileNumber number, char* data, qint64 size) override;
  void write(FileNumber number, const char* data, qint64 size) override;
  void seek(FileNumber number, qint64 offset) override;
  void copy(FileNumber from, FileNumber to, qint64 size) override;
  int concurrentCopies() const override { return inner_->concurrentCopies(); }
  void copyAt(FileNumber from, qint64 fromOffset, FileNumber to, qint64 toOffset,
              qint64 size) override;
  void reserve(FileNumber number, qint64 size) override { inner_->reserve(number, size); }
  void truncate(FileNumber number, qint64 size) override;
  void makeExecutable(FileNumber number) override;
  qint64 length(FileNumber number) override;
  qint64 lengthOf(const QString& path) override;
  bool exists(const QString& path) override { return inner_->exists(path); }
  bool isFolder(const QString& path) override { return inner_->isFolder(path); }
  bool isLink(const QString& path) override { return inner_->isLink(path); }
  bool sameFile(const QString& a, const QString& b) override { return inner_->sameFile(a, b); }
  QStringList find(const QString& folder, const QString& pattern, Listing what) override;
  void createFolder(const QString& path) override;
  void remove(const QString& path) override;
  void rename(const QString& from, const QString& to) override;

 private:
  // Records the operation and tells whether it is the one to fail.
  bool counts(FileOp kind, const QString& path);
  // The failure for the operation that `counts` chose, remembered as injected.
  RuntimeFailure fault(FileOp kind, const QString& path);
  QString pathOf(FileNumber number) const;

  std::unique_ptr<FileServices> inner_;
  mutable std::mutex lock_;  // guards what follows: copies may run on other threads
  std::map<FileNumber, QString> open_;
  std::map<FileOp, int> counts_;
  std::vector<Operation> operations_;
  std::optional<FileOp> armedKind_;
  int armedAt_ = 0;  // the count of armedKind_ at which the fault fires
  std::optional<RuntimeFailure> injected_;
};
