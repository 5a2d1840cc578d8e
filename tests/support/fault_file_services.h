// File services for tests that force faults: every operation goes on to another implementation
// and is recorded, and the chosen operation (the Nth of its kind, or of its kind on one path)
// fails as a failing disk would; a disk can also be made to fill up after so many bytes, or the
// system made to cut writes short at a file size.
//
// A copy (copy or copyAt) counts as one read of its source and one write of its target, in that
// order, so that "fail the Nth read" and "fail the Nth write" reach the kernel copies of pieces
// as well. A fault in a copy or a write takes effect half-way: half of the bytes move before the
// failure, as when a disk fills up in the middle of a piece. A failing close still releases the
// file, as POSIX close does. Queries that cannot fail (exists, isFolder, isFile, isLink, sameFile,
// freeNumber) and reserve (a hint that never fails) are forwarded without being counted (the
// look-ups are only tallied, in lookUps()).
// Copies may run on other threads as far as the inner services allow (concurrentCopies); the
// counts then follow the order in which the copies happen to run.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "tests/support/forwarding_file_services.h"

namespace tesselon {

enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kChmod,  // makeExecutable, setPermissions
  kStat,   // length, lengthOf, permissionsOf, contentVersion
  kList,   // find
  kCreateFolder,
  kRename,
  kRemove,
  kClose,  // close one file (closeAll releases everything and is not counted)
  kFlush,  // flush, flushFolder, flushFileSystem
  kLink,   // nameUnnamed
  kRemoveFolder,
};

inline constexpr std::array kAllFileOps = {
    FileOp::kOpen,   FileOp::kRead,  FileOp::kWrite, FileOp::kSeek,         FileOp::kTruncate,
    FileOp::kChmod,  FileOp::kStat,  FileOp::kList,  FileOp::kCreateFolder, FileOp::kRename,
    FileOp::kRemove, FileOp::kClose, FileOp::kFlush, FileOp::kLink,         FileOp::kRemoveFolder,
};

// The operation's name as the failures and the test output show it ("open", "createFolder").
const char* fileOpName(FileOp op);

// The operation to fail, and how.
struct ForcedFault {
  FileOp kind;
  int nth = 1;           // the nth matching operation (1-based) after the fault was armed fails
  QString path{};        // when not empty, only operations of `kind` on this path match
  int error = 0;         // the system reason (errno); 0: the one a system would most likely give
  QString reason{};      // when not empty, the failure's reason in place of the errno's text
  bool lasting = false;  // every later matching operation fails too, as a refused folder stays so
};

// The very call behind a logged operation, where one kind of fault covers several calls (a
// flush of a file, of a folder or of the whole file system) or one call makes two operations (a
// copy: a read, then a write).
enum class FileCall {
  kOpen,
  kOpenUnnamed,
  kNameUnnamed,
  kFlush,
  kFlushFolder,
  kFlushFileSystem,
  kClose,
  kRead,
  kWrite,
  kCopy,
  kSeek,
  kTruncate,
  kMakeExecutable,
  kSetPermissions,
  kPermissionsOf,
  kContentVersion,
  kLength,
  kFind,
  kCreateFolder,
  kRename,
  kRemove,
  kRemoveFolder,
};

// The call's name as the operation log shows it ("openUnnamed", "flushFolder").
const char* fileCallName(FileCall call);

class FaultFileServices final : public ForwardingFileServices {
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

  // One entry of the operation log.
  struct Operation {
    FileOp kind;
    QString path;  // the file the operation concerned (the target of a rename); for a file
                   // without a name, the path it was opened for
    FileCall call = FileCall::kOpen;
    FileNumber number = 0;  // the open file it concerned (the target of a copy); 0 for none
    QString from{};         // a rename's source
  };

  // Takes over `inner`, to which every operation is forwarded.
  explicit FaultFileServices(std::unique_ptr<FileServices> inner = makeSystemFileServices());

  // Opens `path` in `mode` under a free number, and gives the number.
  FileNumber openFree(const QString& path, OpenMode mode) {
    const FileNumber n = freeNumber();
    open(n, path, mode);
    return n;
  }

  // From now on, the operation that `fault` names fails with a RuntimeFailure that carries its
  // path and reason; every other operation is forwarded unchanged. Replaces an earlier fault.
  void fail(const ForcedFault& fault);

  // From now on the disk takes only `bytes` more bytes of writes and copies: the one that would
  // go beyond moves what still fits and fails with ENOSPC, as does every later one.
  void fillDiskAfter(std::int64_t bytes);

  // From now on the system itself lets no write or copy of the inner services take a file past
  // `bytes` bytes, as under `ulimit -f` with SIGXFSZ ignored: the call that crosses the mark
  // moves what fits and gets a short count back from the kernel, and the next one fails with
  // EFBIG. The inner services meet real short writes that way, without root. The limit is the
  // process's own, so it holds only while an inner write or copy runs, and copies then stay on
  // the calling thread. Setting a file's length (truncate) is not limited, as on a full disk.
  void cutWritesAt(std::int64_t bytes);

  // Called before each counted operation with its kind and path, so that a test can change the
  // files at that very moment. Runs under a lock of its own: copies may call it on other threads.
  std::function<void(FileOp kind, const QString& path)> before;

  // When above 0, what concurrentCopies() reports in place of the inner services' answer (1
  // keeps every copy on the calling thread).
  void setConcurrentCopies(int n) { concurrentCopies_ = n; }

  // When false, openUnnamed() reports that the file system cannot hold files without a name,
  // as on file systems without O_TMPFILE, so that the named fallback is taken.
  void setUnnamedFiles(bool allowed) { unnamedFiles_ = allowed; }

  // Operations of `kind` seen since construction.
  int count(FileOp kind) const;
  // Every counted operation since construction, in the order in which they were made (copies
  // on other threads included), the ones that were made to fail too. An openUnnamed that the
  // file system refused is logged like one that succeeded: no write can follow it.
  std::vector<Operation> operations() const;
  // The failure raised for the armed fault, once it was raised.
  std::optional<RuntimeFailure> injected() const;
  // Existence, folder, link and same-file look-ups since construction.
  int lookUps() const { return lookUps_; }
  // Files opened through this object and not yet closed.
  int openFiles() const { return static_cast<int>(openPaths().size()); }
  QStringList openPaths() const;

  // The operations that are counted or can fail; every other one goes on unchanged.
  void open(FileNumber number, const std::string& path, OpenMode mode) override;
  bool openUnnamed(FileNumber number, const std::string& intendedPath) override;
  void nameUnnamed(FileNumber number, const std::string& path) override;
  void flush(FileNumber number) override;
  void flushFolder(const std::string& path) override;
  void flushFileSystem(const std::string& path) override;
  void close(FileNumber number) override;
  void closeAll() override;
  void read(FileNumber number, char* data, std::int64_t size) override;
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override;
  void write(FileNumber number, const char* data, std::int64_t size) override;
  void writeAt(FileNumber number, std::int64_t offset, const char* data,
               std::int64_t size) override;
  void seek(FileNumber number, std::int64_t offset) override;
  void copy(FileNumber from, FileNumber to, std::int64_t size) override;
  int concurrentCopies() const override {
    if (cutAt_ >= 0) return 1;
    return concurrentCopies_ > 0 ? concurrentCopies_ : inner().concurrentCopies();
  }
  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override;
  void truncate(FileNumber number, std::int64_t size) override;
  void makeExecutable(FileNumber number) override;
  int permissionsOf(FileNumber number) override;
  void setPermissions(FileNumber number, int permissions) override;
  std::string contentVersion(FileNumber number) override;
  std::int64_t length(FileNumber number) override;
  std::int64_t lengthOf(const std::string& path) override;
  bool exists(const std::string& path) override { return ++lookUps_, inner().exists(path); }
  bool isFolder(const std::string& path) override { return ++lookUps_, inner().isFolder(path); }
  bool isFile(const std::string& path) override { return ++lookUps_, inner().isFile(path); }
  bool isLink(const std::string& path) override { return ++lookUps_, inner().isLink(path); }
  bool sameFile(const std::string& a, const std::string& b) override {
    return ++lookUps_, inner().sameFile(a, b);
  }
  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override;
  void createFolder(const std::string& path) override;
  void remove(const std::string& path) override;
  void removeFolder(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;

 private:
  // find() on QString.
  QStringList findNames(const QString& folder, const QString& pattern, Listing what);
  // Records the operation and tells whether it is the one to fail.
  bool counts(FileOp kind, const QString& path, FileCall call, FileNumber number = 0,
              const QString& from = {});
  // The failure for the operation that `counts` chose, remembered as injected.
  RuntimeFailure fault(FileOp kind, const QString& path);
  // How many of `size` bytes the disk still takes; what it takes is used up.
  std::int64_t room(std::int64_t size);
  // The failure of a write or copy to `path` that found the disk full.
  RuntimeFailure diskFull(const QString& path);
  QString pathOf(FileNumber number) const;

  mutable std::mutex lock_;  // guards what follows: copies may run on other threads
  std::map<FileNumber, QString> open_;
  std::map<FileOp, int> counts_;
  std::vector<Operation> operations_;
  std::optional<ForcedFault> armed_;
  int armedAt_ = 0;         // the count of matching operations at which the armed fault fires
  int matched_ = 0;         // operations that matched the armed fault
  std::int64_t room_ = -1;  // bytes the disk still takes; below 0: no end
  std::atomic<std::int64_t> cutAt_ = -1;  // where the system cuts writes short; below 0: nowhere
  std::optional<RuntimeFailure> injected_;
  std::mutex hookLock_;
  std::atomic<int> lookUps_ = 0;
  int concurrentCopies_ = 0;
  bool unnamedFiles_ = true;
};

}  // namespace tesselon
