// File services on POSIX (Linux calls named as such, with plain-POSIX fallbacks where the
// system lacks them): file descriptors behind the file numbers, errno turned into failures.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/paths.h"
#include "platform/wildcard.h"

using namespace std::string_literals;

namespace tesselon {

namespace {

// A split keeps every piece open, without a name, until all of them are complete: as many
// numbers as the system lets a process hold files.
constexpr FileNumber kHighestNumber = 1 << 24;
constexpr size_t kCopyChunk = 1 << 20;  // the bounded buffer of a copy

// A file this object creates belongs to its owner alone until setPermissions() widens it: no
// one else can open it while it is written, and so keep reading it after a later chmod.
constexpr mode_t kNewFileMode = 0600;

// Paths are UTF-8 already, the form the file system takes its names in on Linux.
const std::string& native(const std::string& path) { return path; }

// The process's file-creation mask. Read from /proc where it can be, because umask() can only
// read it by setting it, and a file another thread creates in between would get no mask at all.
mode_t creationMask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::int64_t nanosecondsOf(const timespec& t) {
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The step of the clock that stamped the time `t`, as far as `t` tells: file systems keep times
// in whole nanoseconds (ext4, xfs, btrfs, tmpfs), in 100 ns (NTFS), 10 ms (exFAT) or in whole
// seconds, two at a time on FAT. A time that is a multiple of a larger step is taken to come
// from that coarser clock; at worst that costs a wait of that step (contentVersion).
std::int64_t clockStepOf(const timespec& t) {
  if (t.tv_nsec == 0) return 2'000'000'000;
  std::int64_t step = 1;
  while (step < 100'000'000 && t.tv_nsec % (step * 10) == 0) step *= 10;
  return step;
}

class PosixFileServices final : public FileServices {
 public:
  ~PosixFileServices() override {
    closeAll();
    for (const auto& [path, fd] : heldFolders_) ::close(fd);
  }

  PosixFileServices() {
    // Files without a name stay open until they are named: let the process hold as many open
    // files as its hard limit allows.
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
      }
      // Some room stays for what else the process opens (the toolkit, libraries, a pipe).
      constexpr rlim_t kLeftForOthers = 64;
      if (limit.rlim_cur != RLIM_INFINITY) {
        mostOpen_ = static_cast<size_t>(std::max<rlim_t>(
            16, limit.rlim_cur > kLeftForOthers ? limit.rlim_cur - kLeftForOthers : 16));
      }
    }
  }

  FileNumber freeNumber() override {
    std::lock_guard lock(tableLock_);
    // As many files as the process may hold, less some room: the failure is of the kind of the
    // system's "too many open files", so that a caller can make room (staging/staged_files.h).
    if (files_.size() >= mostOpen_) {
      throw RuntimeFailure("freeNumber"s, {}, FailureKind::kTooManyOpen);
    }
    // The lowest number given back, else the one above the highest ever used.
    if (!released_.empty()) return *released_.begin();
    if (highest_ >= kHighestNumber) {
      throw RuntimeFailure("freeNumber"s, {}, FailureKind::kTooManyOpen);
    }
    return highest_ + 1;
  }

  std::int64_t filesLeftToOpen() const override {
    std::lock_guard lock(tableLock_);
    return files_.size() >= mostOpen_ ? 0 : static_cast<std::int64_t>(mostOpen_ - files_.size());
  }

  void open(FileNumber number, const std::string& path, OpenMode mode) override {
    if (number < 1 || number > kHighestNumber || isOpen(number)) {
      throw RuntimeFailure("open"s, path, FailureKind::kNumberInUse);
    }
    int flags = O_CLOEXEC;
    const bool reading = mode == OpenMode::kBinaryRead || mode == OpenMode::kInput;
    switch (mode) {
      // Without blocking, so that a FIFO under the name cannot hang the open; refused below.
      case OpenMode::kBinaryRead:
      case OpenMode::kInput:
        flags |= O_RDONLY | O_NONBLOCK;
        break;
      case OpenMode::kBinaryWrite:
        flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
        break;
      case OpenMode::kBinaryNew:
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
      case OpenMode::kOutput:
        flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
        break;
    }
    int fd = ::open(native(path).c_str(), flags, kNewFileMode);
    if (fd < 0) {
      int err = errno;
      if (err == ELOOP && (flags & O_NOFOLLOW)) {
        throw RuntimeFailure("open"s, path, FailureKind::kLinkedName);
      }
      throw failureFromErrno("open"s, path, err);
    }
    // A folder opens for reading only; the writing modes meet EISDIR from the kernel itself.
    if (reading) {
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        throw failureFromErrno("open"s, path, err);
      }
      if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw failureFromErrno("open"s, path, EISDIR);
      }
      // A FIFO (planted in a shared folder, or named by a link) would block every read until
      // someone writes to it: it is refused. Devices read as their length (0) says.
      if (S_ISFIFO(st.st_mode)) {
        ::close(fd);
        throw RuntimeFailure("open"s, path, FailureKind::kFifo);
      }
      // Non-blocking reads mean nothing for an ordinary file; for anything else they go.
      if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    record(number, Descriptor{fd, path});
  }

  bool openUnnamed(FileNumber number, const std::string& intendedPath) override {
    if (number < 1 || number > kHighestNumber || isOpen(number)) {
      throw RuntimeFailure("open"s, intendedPath, FailureKind::kNumberInUse);
    }
    std::string folder = native(paths::folderOf(intendedPath));
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
      int err = errno;
      // The file system (or an old kernel, which reads the flag as O_DIRECTORY) cannot.
      if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) return false;
      throw failureFromErrno("open"s, intendedPath, err);
    }
    record(number, Descriptor{fd, intendedPath});
    return true;
  }

  void nameUnnamed(FileNumber number, const std::string& path) override {
    const Descriptor file = at(number);
    std::string target = native(path);
    // The file's entry under /proc names it without any privilege; linkat never replaces.
    std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return;
    }
    int err = errno;
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      if (::linkat(file.fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return;
      err = errno;
    }
    throw failureFromErrno("link"s, path, err);
  }

  void startFlush(FileNumber number, std::int64_t offset, std::int64_t size) override {
    const Descriptor file = at(number);
    (void)::sync_file_range(file.fd, offset, size, SYNC_FILE_RANGE_WRITE);
  }

  void flush(FileNumber number) override {
    const Descriptor file = at(number);
    while (::fdatasync(file.fd) != 0) {
      if (errno != EINTR) throw failureFromErrno("flush"s, file.path, errno);
    }
  }

  void flushFileSystem(const std::string& path) override { flushThroughFolder(path, ::syncfs); }

  void flushFolder(const std::string& path) override { flushThroughFolder(path, ::fsync); }

  void close(FileNumber number) override {
    int fd;
    std::string path;
    {
      std::lock_guard lock(tableLock_);
      auto it = files_.find(number);
      if (it == files_.end()) return;
      fd = it->second.fd;
      path = it->second.path;
      files_.erase(it);
      released_.insert(number);
    }
    // A failed close can be the first report of a failed write (quota, network file systems).
    if (::close(fd) != 0) {
      int err = errno;
      if (err != EINTR) throw failureFromErrno("close"s, path, err);
    }
  }

  void closeAll() override {
    std::lock_guard lock(tableLock_);
    for (auto& [number, file] : files_) {
      ::close(file.fd);
      released_.insert(number);
    }
    files_.clear();
  }

  void read(FileNumber number, char* data, std::int64_t size) override {
    readFully(at(number), nullptr, data, size);
  }

  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override {
    off_t position = offset;
    readFully(at(number), &position, data, size);
  }

  void write(FileNumber number, const char* data, std::int64_t size) override {
    writeFully(at(number), nullptr, data, size);
  }

  void writeAt(FileNumber number, std::int64_t offset, const char* data,
               std::int64_t size) override {
    off_t position = offset;
    writeFully(at(number), &position, data, size);
  }

  void seek(FileNumber number, std::int64_t offset) override {
    const Descriptor file = at(number);
    if (::lseek(file.fd, offset, SEEK_SET) < 0) throw failureFromErrno("seek"s, file.path, errno);
  }

  void copy(FileNumber from, FileNumber to, std::int64_t size) override {
    moveBytes(at(from), nullptr, at(to), nullptr, size);
  }

  int concurrentCopies() const override {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }

  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override {
    off_t in = fromOffset, out = toOffset;
    moveBytes(at(from), &in, at(to), &out, size);
  }

  void truncate(FileNumber number, std::int64_t size) override {
    const Descriptor file = at(number);
    if (::ftruncate(file.fd, size) != 0) throw failureFromErrno("truncate"s, file.path, errno);
  }

  void reserve(FileNumber number, std::int64_t size) override {
    const Descriptor file = at(number);
    // A hint only (see the interface): refusals such as EOPNOTSUPP or ENOSPC are left for the
    // writes to meet, each at its own byte.
    (void)::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, size);
  }

  void makeExecutable(FileNumber number) override {
    const Descriptor file = at(number);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) throw failureFromErrno("chmod"s, file.path, errno);
    const mode_t mask = creationMask();
    // Whoever may read it may run it, as far as the mask allows.
    mode_t run = ((st.st_mode & S_IRUSR) ? S_IXUSR : 0) | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                 ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
    if (::fchmod(file.fd, st.st_mode | (run & ~mask)) != 0) {
      throw failureFromErrno("chmod"s, file.path, errno);
    }
  }

  int permissionsOf(FileNumber number) override {
    const Descriptor file = at(number);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) throw failureFromErrno("stat"s, file.path, errno);
    return static_cast<int>(st.st_mode & 0777);
  }

  void setPermissions(FileNumber number, int permissions) override {
    const Descriptor file = at(number);
    const mode_t mode = static_cast<mode_t>(permissions) & 0777 & ~creationMask();
    if (::fchmod(file.fd, mode) == 0) return;
    const int err = errno;
    // Refused for a file of the user's own: the file system has no permissions to set (FAT and
    // exFAT say EPERM, as their mount options decide every file's mode).
    struct stat st;
    if ((err == EPERM || err == EOPNOTSUPP) && ::fstat(file.fd, &st) == 0 &&
        st.st_uid == ::geteuid()) {
      return;
    }
    throw failureFromErrno("chmod"s, file.path, err);
  }

  std::string contentVersion(FileNumber number) override {
    // The change time moves with every write and truncation and cannot be set by anyone, so it
    // stands for the content, with the length, the modification time and the file's identity
    // beside it. A write stamps the time of the file system's clock, which may be coarse (a
    // kernel tick, or two seconds on FAT): a write just after this call could carry the very
    // time the file already has, and go unseen. So while the last change is younger than one
    // step of that clock, the call waits and looks again: once it returns, every later write is
    // stamped with a later time. (Kernels with fine-grained stamps give a queried file a new,
    // later time on its next change anyway.) A file that never rests long enough is given its
    // token after a bound: it will have changed again by the next look.
    using namespace std::chrono;
    const Descriptor file = at(number);
    const auto giveUp = steady_clock::now() + seconds(3);
    for (;;) {
      // The clock is read first: a write after the look is stamped no earlier than `now`, so
      // `now` past the change time's step means that the write shows.
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      struct stat st;
      if (::fstat(file.fd, &st) != 0) throw failureFromErrno("stat"s, file.path, errno);
      const std::int64_t changed = nanosecondsOf(st.st_ctim);
      const std::int64_t step = clockStepOf(st.st_ctim);
      const std::int64_t left = changed + step - nanosecondsOf(now);
      // A change time far ahead of the clock (the clock was set back) cannot be waited out.
      const bool settled = left <= 0 || left > step + 1'000'000'000;
      if (settled || steady_clock::now() >= giveUp) {
        std::string token;
        for (std::int64_t field : {std::int64_t(st.st_dev), std::int64_t(st.st_ino),
                                   std::int64_t(st.st_size), changed, nanosecondsOf(st.st_mtim)}) {
          token.append(reinterpret_cast<const char*>(&field), sizeof field);
        }
        return token;
      }
      std::this_thread::sleep_for(std::min<nanoseconds>(nanoseconds(left), milliseconds(20)));
    }
  }

  std::int64_t length(FileNumber number) override {
    const Descriptor file = at(number);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) throw failureFromErrno("length"s, file.path, errno);
    return st.st_size;
  }

  std::int64_t lengthOf(const std::string& path) override {
    struct stat st;
    if (::stat(native(path).c_str(), &st) != 0) {
      throw failureFromErrno("length"s, path, errno);
    }
    if (S_ISDIR(st.st_mode)) throw failureFromErrno("length"s, path, EISDIR);
    return st.st_size;
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::lstat(native(path).c_str(), &st) == 0;
  }

  bool isFolder(const std::string& path) override {
    struct stat st;
    return ::stat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool isFile(const std::string& path) override {
    struct stat st;
    return ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool isLink(const std::string& path) override {
    struct stat st;
    return ::lstat(native(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    if (::stat(native(a).c_str(), &sa) != 0 || ::stat(native(b).c_str(), &sb) != 0) {
      return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override {
    std::vector<std::string> names;
    std::string dirPath = native(folder.empty() ? "."s : folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), ::closedir);
    if (!dir) {
      if (errno == ENOENT || errno == ENOTDIR) return names;
      throw failureFromErrno("find"s, folder, errno);
    }
    int dirFd = ::dirfd(dir.get());
    for (;;) {
      errno = 0;  // readdir reports an end and a failure alike, but sets errno only for the latter
      dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) throw failureFromErrno("find"s, folder, errno);
        break;
      }
      const bool hidden = entry->d_name[0] == '.';
      if (hidden != (what == Listing::kHiddenFiles)) continue;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      std::string name = entry->d_name;
      if (!wildcardMatch(pattern, name)) continue;
      struct stat st;
      if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;  // vanished or a dead link
      bool wanted =
          S_ISREG(st.st_mode) || (what == Listing::kFilesAndFolders && S_ISDIR(st.st_mode));
      if (wanted) names.push_back(name);
    }
    return names;
  }

  void createFolder(const std::string& path) override {
    if (::mkdir(native(path).c_str(), 0777) != 0) {
      throw failureFromErrno("createFolder"s, path, errno);
    }
  }

  bool holdFolder(const std::string& path) override {
    releaseFolder(path);
    const std::string name = native(path);
    // Under the naming lock of the folder that holds it, a remover's test and removal
    // (removeFolder) come wholly before or after the making and the hold. Not under the
    // folder's own lock: a run naming its files there holds that one for a while.
    std::unique_ptr<FolderLock> naming = lockFolder(paths::folderOf(path));
    bool made = ::mkdir(name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) throw failureFromErrno("createFolder"s, path, errno);
    // Never through a link: what stands there must be a folder itself.
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ELOOP || err == ENOTDIR) err = EEXIST;
      throw failureFromErrno("createFolder"s, path, err);
    }
    // A shared record lock that no one asks to share with writing: its presence is the hold.
    // Where record locks are not to be had, the folder is kept only by what is in it.
    struct flock hold {};
    hold.l_type = F_RDLCK;
    hold.l_whence = SEEK_SET;
    hold.l_start = 0;
    hold.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &hold);
    std::lock_guard lock(folderLock_);
    heldFolders_[path] = fd;
    return made;
  }

  void releaseFolder(const std::string& path) override {
    std::lock_guard lock(folderLock_);
    auto it = heldFolders_.find(path);
    if (it == heldFolders_.end()) return;
    ::close(it->second);  // lets go of the hold with the descriptor
    heldFolders_.erase(it);
  }

  std::unique_ptr<FolderLock> lockFolder(const std::string& path) override {
    int fd = ::open(native(path.empty() ? "."s : path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened cannot be named in either: the naming itself says why.
    if (fd < 0) return std::make_unique<FolderLock>();
    return std::make_unique<OwnedNamingLock>(*this, fd);
  }

  void remove(const std::string& path) override {
    if (::unlink(native(path).c_str()) != 0) throw failureFromErrno("remove"s, path, errno);
  }

  void removeFolder(const std::string& path) override {
    const std::string name = native(path);
    int fd = -1;
    {
      std::lock_guard lock(folderLock_);
      auto it = heldFolders_.find(path);
      if (it != heldFolders_.end()) {
        fd = it->second;
        heldFolders_.erase(it);
      }
    }
    if (fd < 0) {
      if (::rmdir(name.c_str()) != 0) throw failureFromErrno("removeFolder"s, path, errno);
      return;
    }
    int err = 0;
    {
      std::unique_ptr<FolderLock> naming = lockFolder(paths::folderOf(path));
      // Another run's hold shows as a lock that conflicts with writing; our own does not.
      struct flock other {};
      other.l_type = F_WRLCK;
      other.l_whence = SEEK_SET;
      other.l_start = 0;
      other.l_len = 1;
      if (::fcntl(fd, F_OFD_GETLK, &other) == 0 && other.l_type != F_UNLCK) {
        err = EBUSY;
      } else if (!namesFolder(name, fd)) {
        err = ENOENT;  // not the folder this run made: someone else's, left alone
      } else if (::rmdir(name.c_str()) != 0) {
        err = errno;
      }
    }
    ::close(fd);
    if (err != 0) throw failureFromErrno("removeFolder"s, path, err);
  }

  void rename(const std::string& from, const std::string& to) override {
    std::string src = native(from), dst = native(to);
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
      throw failureFromErrno("rename"s, to, err);
    }
    // The file system cannot rename without replacing: a hard link cannot replace either.
    if (::link(src.c_str(), dst.c_str()) == 0) {
      if (::unlink(src.c_str()) != 0) throw failureFromErrno("rename"s, from, errno);
      return;
    }
    err = errno;
    if (err == EEXIST) throw failureFromErrno("rename"s, to, err);
    // No hard links either (exFAT, some network file systems): test, then rename, with the
    // folder's naming lock held so that no other run of this program takes the name between
    // the two. (A process that is not this program is not kept out.)
    std::unique_ptr<FolderLock> naming = lockFolder(paths::folderOf(to));
    if (exists(to)) throw failureFromErrno("rename"s, to, EEXIST);
    if (::rename(src.c_str(), dst.c_str()) != 0) {
      throw failureFromErrno("rename"s, to, errno);
    }
  }

 private:
  struct Descriptor {
    int fd = -1;
    std::string path;
  };

  using FolderKey = std::pair<dev_t, ino_t>;

  // The exclusive flock of a folder, taken on the open folder `fd` (which it does not own) for
  // the time of its life. flock belongs to the open file, not the process, so a second open of
  // a folder that this object holds locked would wait for itself: a folder locked already is
  // counted, not locked again (such locks nest; the first one's descriptor stays open until the
  // last is gone). Where flock is refused (some network file systems), nothing is held.
  class NamingLock {
   public:
    NamingLock(PosixFileServices& owner, int fd) : owner_(owner) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return;
      key_ = {st.st_dev, st.st_ino};
      {
        std::lock_guard lock(owner_.folderLock_);
        auto it = owner_.namingLocks_.find(key_);
        if (it != owner_.namingLocks_.end()) {
          ++it->second.count;
          counted_ = true;
          return;
        }
      }
      int result;
      while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result != 0) return;
      std::lock_guard lock(owner_.folderLock_);
      owner_.namingLocks_[key_] = {1, fd};
      counted_ = true;
    }
    ~NamingLock() {
      if (!counted_) return;
      std::lock_guard lock(owner_.folderLock_);
      auto it = owner_.namingLocks_.find(key_);
      if (--it->second.count > 0) return;
      ::flock(it->second.fd, LOCK_UN);
      owner_.namingLocks_.erase(it);
    }
    NamingLock(const NamingLock&) = delete;
    NamingLock& operator=(const NamingLock&) = delete;

   private:
    PosixFileServices& owner_;
    FolderKey key_{};
    bool counted_ = false;
  };

  // lockFolder()'s lock, which owns its open folder.
  class OwnedNamingLock final : public FolderLock {
   public:
    OwnedNamingLock(PosixFileServices& owner, int fd) : fd_(fd), lock_(std::in_place, owner, fd_) {}
    ~OwnedNamingLock() override {
      lock_.reset();
      ::close(fd_);
    }

   private:
    int fd_;
    std::optional<NamingLock> lock_;
  };

  // True when `name` still names, itself and not through a link, the open folder `fd`.
  static bool namesFolder(const std::string& name, int fd) {
    struct stat there, held;
    return ::lstat(name.c_str(), &there) == 0 && ::fstat(fd, &held) == 0 &&
           S_ISDIR(there.st_mode) && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
  }

  // A copy of the table's entry, so that other threads may open and close meanwhile.
  Descriptor at(FileNumber number) const {
    std::lock_guard lock(tableLock_);
    auto it = files_.find(number);
    if (it == files_.end()) {
      throw RuntimeFailure("file"s, {}, FailureKind::kNotOpen);
    }
    return it->second;
  }

  // Runs `flush` (syncfs or fsync) on the folder `path`. Some file systems cannot flush a folder
  // on its own (EINVAL): their names go to the disk with the data.
  static void flushThroughFolder(const std::string& path, int (*flush)(int)) {
    int fd = ::open(native(path.empty() ? "."s : path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw failureFromErrno("flush"s, path, errno);
    int result = flush(fd);
    int err = errno;
    ::close(fd);
    if (result != 0 && err != EINVAL) throw failureFromErrno("flush"s, path, err);
  }

  void record(FileNumber number, Descriptor file) {
    std::lock_guard lock(tableLock_);
    files_[number] = std::move(file);
    released_.erase(number);
    for (FileNumber n = highest_ + 1; n < number; ++n) released_.insert(n);
    highest_ = std::max(highest_, number);
  }

  bool isOpen(FileNumber number) const {
    std::lock_guard lock(tableLock_);
    return files_.contains(number);
  }

  static RuntimeFailure endOfFile(const std::string& path) {
    return RuntimeFailure("read"s, path, FailureKind::kEndedEarly);
  }

  // Moves `size` bytes from `in` to `out` through a bounded buffer of this thread's. A null
  // offset means the file's current position (which moves on); a given one is moved on instead
  // and the position stays. Safe on several threads at once.
  //
  // copy_file_range is not used: on ext4 it splices through a pipe, taking the target's inode
  // lock for every few pages, and several copies into one file (the join) then spend their time
  // waiting for each other. A read into user memory runs side by side with the others, and the
  // write takes the lock once a chunk: the join of 1 GB in 200 KB pieces took 0.23 s this way
  // against 0.39 s, and the split 0.30 s against 0.32 s (one whole-file cp: 0.33 s).
  void moveBytes(const Descriptor& in, off_t* inOffset, const Descriptor& out, off_t* outOffset,
                 std::int64_t size) {
    // A buffer of this call's own, not one kept by the thread: a thread_local with a destructor
    // makes the C library register it at its first use, and a failure to do so under a memory
    // limit aborts the process where no one can report it. Taken from the allocator again on
    // each call, it costs nothing measurable beside the copy (glibc keeps freed chunks of this
    // size for the next allocation).
    const size_t chunkSize = static_cast<size_t>(std::min<std::int64_t>(size, kCopyChunk));
    if (chunkSize == 0) return;
    std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    while (size > 0) {
      std::int64_t step = std::min<std::int64_t>(size, static_cast<std::int64_t>(chunkSize));
      readFully(in, inOffset, chunk.get(), step);
      writeFully(out, outOffset, chunk.get(), step);
      size -= step;
    }
  }

  static void readFully(const Descriptor& file, off_t* offset, char* data, std::int64_t size) {
    while (size > 0) {
      size_t ask = static_cast<size_t>(std::min<std::int64_t>(size, 1 << 30));
      ssize_t got = offset ? ::pread(file.fd, data, ask, *offset) : ::read(file.fd, data, ask);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw failureFromErrno("read"s, file.path, errno);
      }
      if (got == 0) throw endOfFile(file.path);
      if (offset) *offset += got;
      data += got;
      size -= got;
    }
  }

  static void writeFully(const Descriptor& file, off_t* offset, const char* data,
                         std::int64_t size) {
    while (size > 0) {
      size_t ask = static_cast<size_t>(std::min<std::int64_t>(size, 1 << 30));
      ssize_t put = offset ? ::pwrite(file.fd, data, ask, *offset) : ::write(file.fd, data, ask);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw failureFromErrno("write"s, file.path, errno);
      }
      if (offset) *offset += put;
      data += put;
      size -= put;
    }
  }

  std::mutex folderLock_;                   // guards heldFolders_ and namingLocks_
  std::map<std::string, int> heldFolders_;  // holdFolder(): the path and its open folder
  struct Naming {
    int count = 0;  // nested holders
    int fd = -1;    // the open folder whose flock it is
  };
  std::map<FolderKey, Naming> namingLocks_;  // the folders whose naming lock this object holds
  mutable std::mutex tableLock_;             // guards files_: copyAt() may run on other threads
  std::map<FileNumber, Descriptor> files_;
  std::set<FileNumber> released_;  // numbers up to highest_ that no open file holds
  size_t mostOpen_ = static_cast<size_t>(kHighestNumber);  // files this object holds at most
  FileNumber highest_ = 0;
};

}  // namespace

std::unique_ptr<FileServices> makeSystemFileServices() {
  return std::make_unique<PosixFileServices>();
}

}  // namespace tesselon
