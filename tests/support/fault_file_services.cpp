// The fault-forcing file services: count, forward, and fail the chosen operation.
#include "tests/support/fault_file_services.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

// Stands between the code under test and the inner file services, logs operations and makes chosen
// ones fail. An override typically asks counts(), which logs the call and says whether the armed
// fault strikes; if so it throws what fault() builds, otherwise it forwards to inner(). Reads,
// writes and copies do half their work before a forced failure, and writing can also run out of
// room or meet a lowered file size limit. open_ maps file numbers to paths, so that calls carrying
// only a number can be matched by path.
const char* fileOpName(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "open";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kSeek:
      return "seek";
    case FileOp::kTruncate:
      return "truncate";
    case FileOp::kChmod:
      return "chmod";
    case FileOp::kStat:
      return "stat";
    case FileOp::kList:
      return "find";
    case FileOp::kCreateFolder:
      return "createFolder";
    case FileOp::kRename:
      return "rename";
    case FileOp::kRemove:
      return "remove";
    case FileOp::kClose:
      return "close";
    case FileOp::kFlush:
      return "flush";
    case FileOp::kLink:
      return "link";
    case FileOp::kRemoveFolder:
      return "removeFolder";
  }
  return "?";
}

// Finer than fileOpName: flush, flushFolder and flushFileSystem are one FileOp but three calls.
// The switch has no default, so a compiler can warn about an enumerator without a case; "?" is
// left for values outside the enumeration.
const char* fileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen:
      return "open";
    case FileCall::kOpenUnnamed:
      return "openUnnamed";
    case FileCall::kNameUnnamed:
      return "nameUnnamed";
    case FileCall::kFlush:
      return "flush";
    case FileCall::kFlushFolder:
      return "flushFolder";
    case FileCall::kFlushFileSystem:
      return "flushFileSystem";
    case FileCall::kClose:
      return "close";
    case FileCall::kRead:
      return "read";
    case FileCall::kWrite:
      return "write";
    case FileCall::kCopy:
      return "copy";
    case FileCall::kSeek:
      return "seek";
    case FileCall::kTruncate:
      return "truncate";
    case FileCall::kMakeExecutable:
      return "makeExecutable";
    case FileCall::kSetPermissions:
      return "setPermissions";
    case FileCall::kPermissionsOf:
      return "permissionsOf";
    case FileCall::kContentVersion:
      return "contentVersion";
    case FileCall::kLength:
      return "length";
    case FileCall::kFind:
      return "find";
    case FileCall::kCreateFolder:
      return "createFolder";
    case FileCall::kRename:
      return "rename";
    case FileCall::kRemove:
      return "remove";
    case FileCall::kRemoveFolder:
      return "removeFolder";
  }
  return "?";
}

namespace {

// The reason a real system would most likely give for each kind of failure.
int errnoFor(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return EACCES;
    case FileOp::kWrite:
      return ENOSPC;
    case FileOp::kTruncate:
      return ENOSPC;
    case FileOp::kCreateFolder:
      return ENOSPC;
    case FileOp::kChmod:
      return EPERM;
    case FileOp::kList:
      return EACCES;
    case FileOp::kRemove:
      return EACCES;
    // Kinds without a case of their own, such as kRead, kSeek and kRename, end here.
    default:
      return EIO;
  }
}

// The process's file size limit lowered to `bytes` for the life of the object, with SIGXFSZ
// ignored so that crossing it gives the caller a short count or EFBIG instead of ending the
// process. Does nothing for a `bytes` below 0.
class FileSizeLimit {
 public:
  // The limit and the signal action belong to the process, so writes by other threads fall under
  // them too while the object lives. When nothing is changed, active_ stays false and the
  // destructor leaves both alone.
  explicit FileSizeLimit(std::int64_t bytes) {
    if (bytes < 0 || ::getrlimit(RLIMIT_FSIZE, &before_) != 0) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &signalBefore_);
    // Only the soft limit goes down. An unprivileged process cannot raise a hard limit again, so
    // lowering that one could not be undone.
    struct rlimit lowered = before_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = true;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit goes back first, so that no write meets the lowered limit
    // with SIGXFSZ already at its old action.
    if (!active_) return;
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::sigaction(SIGXFSZ, &signalBefore_, nullptr);
  }
  // A copy would restore the saved limit and signal action a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  bool active_ = false;
  struct rlimit before_ = {};
  struct sigaction signalBefore_ = {};
};

}  // namespace

FaultFileServices::FaultFileServices(std::unique_ptr<FileServices> inner)
    : ForwardingFileServices(std::move(inner)) {}

// Arming starts afresh: `nth` counts from this call on, and the failure kept from an earlier fault
// is dropped. The totals in counts_ and the log in operations_ carry on.
void FaultFileServices::fail(const ForcedFault& fault) {
  std::lock_guard guard(lock_);
  armed_ = fault;
  matched_ = 0;
  injected_.reset();
}

// One budget for all files together, used up by room(). A negative value means no limit; with 0
// the next write of any bytes fails with ENOSPC.
void FaultFileServices::fillDiskAfter(std::int64_t bytes) {
  std::lock_guard guard(lock_);
  room_ = bytes;
}

// Only stores the size. The limit is in force just inside write, writeAt, copy and copyAt, which
// each hold a FileSizeLimit; a negative value turns it off.
void FaultFileServices::cutWritesAt(std::int64_t bytes) { cutAt_ = bytes; }

int FaultFileServices::count(FileOp kind) const {
  std::lock_guard guard(lock_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add
// operations.
std::vector<FaultFileServices::Operation> FaultFileServices::operations() const {
  std::lock_guard guard(lock_);
  return operations_;
}

// The first failure made since the last fail(), from an armed fault or a full disk. Later ones do
// not replace it, so a test can compare the reported error with the one that came first.
std::optional<RuntimeFailure> FaultFileServices::injected() const {
  std::lock_guard guard(lock_);
  return injected_;
}

// A file opened without a name is listed under its intended path, whether or not nameUnnamed() has
// been called for it.
QStringList FaultFileServices::openPaths() const {
  std::lock_guard guard(lock_);
  QStringList paths;
  for (const auto& [number, path] : open_) paths.append(path);
  return paths;
}

// Logs one operation and tells whether it must fail; on true the caller throws fault(). With `nth`
// 2, the first match gives false, the second true and the third false again, or true when the
// fault is lasting.
bool FaultFileServices::counts(FileOp kind, const QString& path, FileCall call, FileNumber number,
                               const QString& from) {
  // The hook runs before lock_ is taken, so that it can call count() or operations(), which take
  // that lock. hookLock_ keeps the hooks of several threads from running at once.
  if (before) {
    std::lock_guard hook(hookLock_);
    before(kind, path);
  }
  std::lock_guard guard(lock_);
  // Logged before the outcome is known, so operations that fail are counted as well.
  operations_.push_back({kind, path, call, number, from});
  ++counts_[kind];
  if (!armed_ || armed_->kind != kind) return false;
  // An empty path in the fault matches every file. Operations of another kind or path return
  // before matched_ grows, so `nth` counts matches, not operations.
  if (!armed_->path.isEmpty() && armed_->path != path) return false;
  ++matched_;
  return armed_->lasting ? matched_ >= armed_->nth : matched_ == armed_->nth;
}

// Needs an armed fault, which a true from counts() implies. A given reason wins over an error
// number, and an error number of 0 falls back to errnoFor(). The failure carries the name of the
// kind, so a forced failure of nameUnnamed reads "link".
RuntimeFailure FaultFileServices::fault(FileOp kind, const QString& path) {
  std::lock_guard guard(lock_);
  const QString operation = QString::fromLatin1(fileOpName(kind));
  RuntimeFailure failure =
      armed_->reason.isEmpty()
          ? failureFromErrno(operation, path, armed_->error ? armed_->error : errnoFor(kind))
          : RuntimeFailure(operation, path, armed_->reason);
  if (!injected_) injected_ = failure;
  return failure;
}

// Takes up to `size` bytes from the budget and returns how many may be written. With 100 left, two
// writes of 60 get 60 and then 40; the second caller sees 40 < 60 and throws diskFull().
std::int64_t FaultFileServices::room(std::int64_t size) {
  std::lock_guard guard(lock_);
  if (room_ < 0) return size;
  std::int64_t fits = std::min(size, room_);
  room_ -= fits;
  return fits;
}

// Separate from fault() because the disk can fill with no fault armed, when armed_ holds nothing
// to read.
RuntimeFailure FaultFileServices::diskFull(const QString& path) {
  std::lock_guard guard(lock_);
  RuntimeFailure failure = failureFromErrno(u"write"_s, path, ENOSPC);
  if (!injected_) injected_ = failure;
  return failure;
}

// Empty for a number that is not in open_.
QString FaultFileServices::pathOf(FileNumber number) const {
  std::lock_guard guard(lock_);
  auto it = open_.find(number);
  return it == open_.end() ? QString() : it->second;
}

void FaultFileServices::open(FileNumber number, const std::string& pathText, OpenMode mode) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kOpen, path, FileCall::kOpen, number)) throw fault(FileOp::kOpen, path);
  inner().open(number, path, mode);
  // Entered only after the inner open has returned, so an open that throws leaves no entry in
  // openPaths().
  std::lock_guard guard(lock_);
  open_[number] = path;
}

bool FaultFileServices::openUnnamed(FileNumber number, const std::string& intendedPathText) {
  const QString intendedPath = QString::fromStdString(intendedPathText);
  if (counts(FileOp::kOpen, intendedPath, FileCall::kOpenUnnamed, number)) {
    throw fault(FileOp::kOpen, intendedPath);
  }
  // With unnamedFiles_ off the answer is false without asking inner(), so that a test can drive
  // what its caller does then. The attempt has been counted by now.
  if (!unnamedFiles_ || !inner().openUnnamed(number, intendedPath)) return false;
  std::lock_guard guard(lock_);
  open_[number] = intendedPath;
  return true;
}

// Matched by the final path under the kind kLink. open_ keeps the path given to openUnnamed(), and
// later calls by number are matched by that one.
void FaultFileServices::nameUnnamed(FileNumber number, const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kLink, path, FileCall::kNameUnnamed, number)) throw fault(FileOp::kLink, path);
  inner().nameUnnamed(number, path);
}

void FaultFileServices::flush(FileNumber number) {
  if (counts(FileOp::kFlush, pathOf(number), FileCall::kFlush, number)) {
    throw fault(FileOp::kFlush, pathOf(number));
  }
  inner().flush(number);
}

// Shares the kind kFlush with flush() and flushFileSystem(), so a fault without a path counts all
// three towards `nth`.
void FaultFileServices::flushFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kFlush, path, FileCall::kFlushFolder)) throw fault(FileOp::kFlush, path);
  inner().flushFolder(path);
}

void FaultFileServices::flushFileSystem(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kFlush, path, FileCall::kFlushFileSystem)) {
    throw fault(FileOp::kFlush, path);
  }
  inner().flushFileSystem(path);
}

void FaultFileServices::close(FileNumber number) {
  // Looked up before the entry is erased, since counts() and fault() need the path afterwards.
  QString path = pathOf(number);
  {
    std::lock_guard guard(lock_);
    // A number not in open_, for instance one closed before, is passed on below without being
    // logged or made to fail.
    if (!open_.erase(number)) path.clear();
  }
  if (path.isEmpty()) return inner().close(number);
  bool fails = counts(FileOp::kClose, path, FileCall::kClose, number);
  // The inner file is closed even when a failure is forced, so the test's fault does not itself
  // leave a file open.
  inner().close(number);
  if (fails) throw fault(FileOp::kClose, path);
}

// Not logged and not open to a forced failure; the entries are dropped before the inner files are
// closed.
void FaultFileServices::closeAll() {
  {
    std::lock_guard guard(lock_);
    open_.clear();
  }
  inner().closeAll();
}

void FaultFileServices::read(FileNumber number, char* data, std::int64_t size) {
  QString path = pathOf(number);
  if (counts(FileOp::kRead, path, FileCall::kRead, number)) {
    // Half the data arrives before the failure, as in a read broken off midway: 2048 bytes of
    // 4096, and none of 1.
    inner().read(number, data, size / 2);
    throw fault(FileOp::kRead, path);
  }
  inner().read(number, data, size);
}

void FaultFileServices::readAt(FileNumber number, std::int64_t offset, char* data,
                               std::int64_t size) {
  QString path = pathOf(number);
  // Logged just like read(), so `nth` runs over both.
  if (counts(FileOp::kRead, path, FileCall::kRead, number)) {
    inner().readAt(number, offset, data, size / 2);
    throw fault(FileOp::kRead, path);
  }
  inner().readAt(number, offset, data, size);
}

void FaultFileServices::write(FileNumber number, const char* data, std::int64_t size) {
  QString path = pathOf(number);
  const bool fails = counts(FileOp::kWrite, path, FileCall::kWrite, number);
  // Made after counts(), so that the hook runs without the limit, and undone on leaving, by a
  // throw too.
  FileSizeLimit limit(cutAt_);
  if (fails) {
    inner().write(number, data, size / 2);
    throw fault(FileOp::kWrite, path);
  }
  std::int64_t fits = room(size);
  // What still fits is written before the error, as on a disk that fills up in the middle of a
  // write.
  inner().write(number, data, fits);
  if (fits < size) throw diskFull(path);
}

void FaultFileServices::writeAt(FileNumber number, std::int64_t offset, const char* data,
                                std::int64_t size) {
  QString path = pathOf(number);
  const bool fails = counts(FileOp::kWrite, path, FileCall::kWrite, number);
  FileSizeLimit limit(cutAt_);
  if (fails) {
    inner().writeAt(number, offset, data, size / 2);
    throw fault(FileOp::kWrite, path);
  }
  // The budget is charged by bytes written, not by growth of the file, so writing the same range
  // twice costs twice.
  std::int64_t fits = room(size);
  inner().writeAt(number, offset, data, fits);
  if (fits < size) throw diskFull(path);
}

void FaultFileServices::seek(FileNumber number, std::int64_t offset) {
  if (counts(FileOp::kSeek, pathOf(number), FileCall::kSeek, number))
    throw fault(FileOp::kSeek, pathOf(number));
  inner().seek(number, offset);
}

void FaultFileServices::copy(FileNumber from, FileNumber to, std::int64_t size) {
  bool readFails = counts(FileOp::kRead, pathOf(from), FileCall::kCopy, from);
  // A copy counts as a read of `from` and a write of `to`, so a fault of either kind can strike
  // it. When the read is to fail, the write is not logged at all.
  bool writeFails = !readFails && counts(FileOp::kWrite, pathOf(to), FileCall::kCopy, to);
  FileSizeLimit limit(cutAt_);
  if (readFails || writeFails) {
    inner().copy(from, to, size / 2);
    throw readFails ? fault(FileOp::kRead, pathOf(from)) : fault(FileOp::kWrite, pathOf(to));
  }
  std::int64_t fits = room(size);
  inner().copy(from, to, fits);
  if (fits < size) throw diskFull(pathOf(to));
}

void FaultFileServices::copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to,
                               std::int64_t toOffset, std::int64_t size) {
  bool readFails = counts(FileOp::kRead, pathOf(from), FileCall::kCopy, from);
  bool writeFails = !readFails && counts(FileOp::kWrite, pathOf(to), FileCall::kCopy, to);
  FileSizeLimit limit(cutAt_);
  // As in copy(), the failure names the side that was struck: the source for a read, the target
  // for a write.
  if (readFails || writeFails) {
    inner().copyAt(from, fromOffset, to, toOffset, size / 2);
    throw readFails ? fault(FileOp::kRead, pathOf(from)) : fault(FileOp::kWrite, pathOf(to));
  }
  std::int64_t fits = room(size);
  inner().copyAt(from, fromOffset, to, toOffset, fits);
  if (fits < size) throw diskFull(pathOf(to));
}

void FaultFileServices::truncate(FileNumber number, std::int64_t size) {
  if (counts(FileOp::kTruncate, pathOf(number), FileCall::kTruncate, number)) {
    throw fault(FileOp::kTruncate, pathOf(number));
  }
  inner().truncate(number, size);
}

void FaultFileServices::makeExecutable(FileNumber number) {
  // Shares kChmod with setPermissions(); the FileCall in the log tells them apart.
  if (counts(FileOp::kChmod, pathOf(number), FileCall::kMakeExecutable, number)) {
    throw fault(FileOp::kChmod, pathOf(number));
  }
  inner().makeExecutable(number);
}

int FaultFileServices::permissionsOf(FileNumber number) {
  // permissionsOf, contentVersion, length and lengthOf all count as kStat, so a fault on the nth
  // of them depends on the order in which the code asks.
  if (counts(FileOp::kStat, pathOf(number), FileCall::kPermissionsOf, number)) {
    throw fault(FileOp::kStat, pathOf(number));
  }
  return inner().permissionsOf(number);
}

void FaultFileServices::setPermissions(FileNumber number, int permissions) {
  if (counts(FileOp::kChmod, pathOf(number), FileCall::kSetPermissions, number)) {
    throw fault(FileOp::kChmod, pathOf(number));
  }
  inner().setPermissions(number, permissions);
}

std::string FaultFileServices::contentVersion(FileNumber number) {
  if (counts(FileOp::kStat, pathOf(number), FileCall::kContentVersion, number)) {
    throw fault(FileOp::kStat, pathOf(number));
  }
  return inner().contentVersion(number);
}

std::int64_t FaultFileServices::length(FileNumber number) {
  if (counts(FileOp::kStat, pathOf(number), FileCall::kLength, number))
    throw fault(FileOp::kStat, pathOf(number));
  return inner().length(number);
}

std::int64_t FaultFileServices::lengthOf(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kStat, path, FileCall::kLength)) throw fault(FileOp::kStat, path);
  return inner().lengthOf(path);
}

std::vector<std::string> FaultFileServices::find(const std::string& folder,
                                                 const std::string& pattern, Listing what) {
  std::vector<std::string> names;
  // Goes through findNames(), where the listing is counted and can fail, so that one call is
  // logged once.
  for (const QString& name :
       findNames(QString::fromStdString(folder), QString::fromStdString(pattern), what)) {
    names.push_back(name.toStdString());
  }
  return names;
}

QStringList FaultFileServices::findNames(const QString& folder, const QString& pattern,
                                         Listing what) {
  if (counts(FileOp::kList, folder, FileCall::kFind)) throw fault(FileOp::kList, folder);
  return inner().find(folder, pattern, what);
}

void FaultFileServices::createFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kCreateFolder, path, FileCall::kCreateFolder))
    throw fault(FileOp::kCreateFolder, path);
  inner().createFolder(path);
}

void FaultFileServices::remove(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kRemove, path, FileCall::kRemove)) throw fault(FileOp::kRemove, path);
  inner().remove(path);
}

void FaultFileServices::removeFolder(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  if (counts(FileOp::kRemoveFolder, path, FileCall::kRemoveFolder))
    throw fault(FileOp::kRemoveFolder, path);
  inner().removeFolder(path);
}

void FaultFileServices::rename(const std::string& fromText, const std::string& toText) {
  const QString from = QString::fromStdString(fromText);
  const QString to = QString::fromStdString(toText);
  // Matched by the target: a fault's path must name `to`. The source goes into the log only, and 0
  // stands where no file number is involved.
  if (counts(FileOp::kRename, to, FileCall::kRename, 0, from)) throw fault(FileOp::kRename, to);
  inner().rename(from, to);
}

}  // namespace tesselon
