// File services on Windows: the open files (see windows_file_services.h for how the promises of
// platform/file_services.h are kept).
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/windows/unnamed_name.h"
#include "platform/windows/wide_paths.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_services.h"

namespace tesselon {

namespace {

// Keeps open files in a table from the caller's number to a shared record that holds the Windows
// handle, the path, the program's own position and a few flags. Calls look the record up under
// tableLock_ and then do their reading or writing outside it, at explicit offsets, so calls at
// offsets can work on one file from several threads. open() and openUnnamed() check the number,
// make the handle and finish in record(); close() takes the record out and frees the number. An
// unnamed file is a hidden one marked for deletion until nameUnnamed() lifts the mark and renames
// it.
constexpr FileNumber kHighestNumber = 1 << 24;
constexpr std::int64_t kCopyChunk = 1 << 20;  // the bounded buffer of a copy
// FILE_SHARE_DELETE is what lets a file be renamed or removed while a handle to it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Passed to ReadFile or WriteFile, the offset here replaces the handle's own file pointer, so
// threads sharing a handle do not depend on where another left it. The 64 bits go in two halves: 5
// GiB (0x140000000) gives Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED overlappedAt(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

// The handle needs DELETE access. A marked file goes when its handles are closed, also when the
// system closes them for a killed process. On false the reason is in GetLastError().
bool markForDeletion(HANDLE h, bool deleteIt) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteIt ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Either separator counts: "a/b\c" gives "a/b", a bare "name" gives ".", and "C:\x" gives "C:",
// which openUnnamed() makes a root again by adding its own separator.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// closeAll() has let go of tableLock_ before folderLock_ is taken, so the two locks are not held
// together here.
WindowsFileServices::~WindowsFileServices() {
  closeAll();
  std::lock_guard lock(folderLock_);
  for (auto& [key, naming] : namings_) ::CloseHandle(naming.handle);
}

// Only proposes a number and does not reserve it: until record() runs, a second call gives the
// same one. With nothing released and highest_ at 3 it gives 4.
FileNumber WindowsFileServices::freeNumber() {
  std::lock_guard lock(tableLock_);
  if (!released_.empty()) return *released_.begin();
  if (highest_ >= kHighestNumber) throw RuntimeFailure("freeNumber", {}, FailureKind::kTooManyOpen);
  return highest_ + 1;
}

// Runs before a file is touched, so a refused number leaves nothing created or emptied on disk.
void WindowsFileServices::checkNumber(FileNumber number, const std::string& path) const {
  if (number < 1 || number > kHighestNumber || isOpen(number)) {
    throw RuntimeFailure("open", path, FailureKind::kNumberInUse);
  }
}

// The checks for folder, link and device are made on the open handle and not on the path, so they
// hold for the very file that is then used, even if the name changes meanwhile. Until the handle
// passes to the record, a throw closes it through UniqueHandle.
void WindowsFileServices::open(FileNumber number, const std::string& path, OpenMode mode) {
  checkNumber(number, path);
  const bool reading = mode == OpenMode::kBinaryRead || mode == OpenMode::kInput;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // Writing never goes through a link: the link itself is opened, and refused below.
  DWORD flags = reading ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  // kBinaryWrite keeps what a file holds and creates a missing one, kBinaryNew fails if the name
  // is taken, and both can also read back what they wrote. The two reading modes keep the defaults
  // set above.
  switch (mode) {
    case OpenMode::kBinaryRead:
    case OpenMode::kInput:
      break;
    case OpenMode::kBinaryWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kBinaryNew:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::kOutput:
      // Emptied below, once it is known not to be a link: CREATE_ALWAYS would empty first.
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  const std::wstring name = systemPath(path);
  UniqueHandle h(::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!h) {
    // Fetched before GetFileAttributesW, which may overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    // A folder refuses a file's open with "access denied"; told as POSIX tells it.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw failureFromErrno("open", path, EISDIR);
    }
    throw failureFromWindows("open", path, error);
  }
  // OPEN_ALWAYS succeeds either way and tells the cases apart by the last error: 0 for a new file,
  // ERROR_ALREADY_EXISTS for one found. It has to be read before the next system call.
  const bool created = !reading && (disposition == CREATE_NEW || ::GetLastError() == 0);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) throw lastWindowsFailure("open", path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder carries the folder attribute itself, so the link is asked about first;
    // otherwise it would be told as a plain folder.
    if (!reading && isLinkHandle(h.get()))
      throw RuntimeFailure("open", path, FailureKind::kLinkedName);
    throw failureFromErrno("open", path, EISDIR);
  }
  if (!reading && isLinkHandle(h.get())) {
    throw RuntimeFailure("open", path, FailureKind::kLinkedName);
  }
  const DWORD type = ::GetFileType(h.get());
  if (type == FILE_TYPE_PIPE) throw RuntimeFailure("open", path, FailureKind::kFifo);
  if (type != FILE_TYPE_DISK) throw failureFromWindows("open", path, ERROR_INVALID_NAME);
  // The zeroed structure puts the end of the file at 0. A file just created is empty already.
  if (mode == OpenMode::kOutput && !created) {
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end)) {
      throw lastWindowsFailure("open", path);
    }
  }
  // The record is made before h.release(), so that a failed allocation still closes the handle.
  auto file = std::make_shared<File>();
  file->handle = h.release();
  file->path = path;
  file->writable = !reading;
  record(number, std::move(file));
}

// The hidden file lies in the folder of the intended path, so that naming it later is a rename
// within one volume. False means the file system cannot mark files for deletion, and then nothing
// is recorded under the number.
bool WindowsFileServices::openUnnamed(FileNumber number, const std::string& intendedPath) {
  checkNumber(number, intendedPath);
  const std::string folder = folderOf(intendedPath);
  for (int attempt = 0;; ++attempt) {
    const std::string hidden =
        folder + "\\" +
        unnamedFileName(nameOf(intendedPath), ::GetCurrentProcessId(), ++unnamedCount_,
                        static_cast<std::uint64_t>(::GetTickCount64()));
    // DELETE access is needed both for the mark and for the later rename. CREATE_NEW keeps the
    // call from taking over a file that another run made under the same name.
    UniqueHandle h(::CreateFileW(systemPath(hidden).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
      const DWORD error = ::GetLastError();
      // A name already taken is tried again with the next count, at most 17 times in all (attempt
      // 0 to 16).
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16) continue;
      throw failureFromWindows("open", intendedPath, error);
    }
    // Not FILE_FLAG_DELETE_ON_CLOSE: that flag cannot be taken back, and the file is to live on
    // once it is named. The mark of deletion can.
    if (!markForDeletion(h.get(), true)) {
      // The error is kept before the cleanup can change it. The handle is closed before
      // DeleteFileW, since a file still open would not go at once.
      const DWORD error = ::GetLastError();
      h.reset();
      ::DeleteFileW(systemPath(hidden).c_str());
      if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
          error == ERROR_INVALID_FUNCTION) {
        return false;  // a file system that cannot: the caller names its temporary itself
      }
      throw failureFromWindows("open", intendedPath, error);
    }
    auto file = std::make_shared<File>();
    file->handle = h.release();
    file->path = intendedPath;
    file->writable = true;
    file->unnamed = true;
    record(number, std::move(file));
    return true;
  }
}

void WindowsFileServices::nameUnnamed(FileNumber number, const std::string& path) {
  const FilePtr file = at(number);
  const std::wstring target = systemPath(path);
  // The name follows the structure in the same block, and the zero fill ends it. A target of 10
  // units adds 22 bytes, while FileNameLength counts 20, without the terminator.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // With FALSE a name already taken makes the rename fail instead of replacing that file.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  // The mark comes off just before the rename and goes back if the rename fails: only a kill
  // between the two leaves the hidden file, for a later run to clear.
  if (file->unnamed && !markForDeletion(file->handle, false)) {
    throw lastWindowsFailure("rename", path);
  }
  if (!::SetFileInformationByHandle(file->handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))) {
    // Kept before the mark is put back, as that call may change the last error.
    const DWORD error = ::GetLastError();
    if (file->unnamed) markForDeletion(file->handle, true);
    throw failureFromWindows("rename", path, error);
  }
  // Failures go on naming the intended path, as on POSIX (and copies on other threads may be
  // reading it).
  file->unnamed = false;
  // An ordinary file now: the hidden attribute was only for the time it had no name.
  FILE_BASIC_INFO basic{};
  // A failure here is let pass: the file has its name by now, and only the attribute would stay.
  if (::GetFileInformationByHandleEx(file->handle, FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_HIDDEN);
    // An attribute value of 0 means "leave as it is" to the system, so a file that was merely
    // hidden would stay hidden; FILE_ATTRIBUTE_NORMAL says "none".
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    (void)::SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic);
  }
}

// The record leaves the table under the lock, but the flush and the close run outside it, so a
// slow disk does not hold up other numbers. A number that is not open is passed over, and the
// number is free again even when the close then fails.
void WindowsFileServices::close(FileNumber number) {
  FilePtr file;
  {
    std::lock_guard lock(tableLock_);
    auto it = files_.find(number);
    if (it == files_.end()) return;
    file = std::move(it->second);
    files_.erase(it);
    released_.insert(number);
  }
  // Without the rights for the volume's flush (flushFileSystem()), a closed file's data could
  // never be flushed any more: it is flushed now. A file still without a name vanishes anyway.
  DWORD error = 0;
  if (file->writable && file->written && !file->unnamed && !::FlushFileBuffers(file->handle)) {
    error = ::GetLastError();
  }
  // The handle is closed even after a failed flush, and the flush's error is the one reported.
  if (!::CloseHandle(file->handle) && error == 0) error = ::GetLastError();
  if (error != 0) throw failureFromWindows("close", file->path, error);
}

// Neither flushes nor reports failures, unlike close(), so the destructor can call it.
void WindowsFileServices::closeAll() {
  std::lock_guard lock(tableLock_);
  for (auto& [number, file] : files_) {
    ::CloseHandle(file->handle);
    released_.insert(number);
  }
  files_.clear();
}

// The position moves only after the whole read, so a failed read can be repeated from the same
// place. It has no lock of its own: calls that use it belong on one thread per number.
void WindowsFileServices::read(FileNumber number, char* data, std::int64_t size) {
  const FilePtr file = at(number);
  readFully(*file, file->position, data, size);
  file->position += size;
}

void WindowsFileServices::readAt(FileNumber number, std::int64_t offset, char* data,
                                 std::int64_t size) {
  readFully(*at(number), offset, data, size);
}

void WindowsFileServices::write(FileNumber number, const char* data, std::int64_t size) {
  const FilePtr file = at(number);
  writeFully(*file, file->position, data, size);
  file->position += size;
}

void WindowsFileServices::writeAt(FileNumber number, std::int64_t offset, const char* data,
                                  std::int64_t size) {
  writeFully(*at(number), offset, data, size);
}

// No system call is made. An offset past the end is accepted; a read there then fails with
// kEndedEarly.
void WindowsFileServices::seek(FileNumber number, std::int64_t offset) {
  const FilePtr file = at(number);
  if (offset < 0) throw failureFromErrno("seek", file->path, EINVAL);
  file->position = offset;
}

void WindowsFileServices::copy(FileNumber from, FileNumber to, std::int64_t size) {
  const FilePtr in = at(from), out = at(to);
  moveBytes(*in, in->position, *out, out->position, size);
  in->position += size;
  out->position += size;
}

int WindowsFileServices::concurrentCopies() const {
  // hardware_concurrency() may return 0 for "unknown"; the answer is at least 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void WindowsFileServices::copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to,
                                 std::int64_t toOffset, std::int64_t size) {
  const FilePtr in = at(from), out = at(to);
  moveBytes(*in, fromOffset, *out, toOffset, size);
}

// Returns a shared reference, so the record outlives the lock even if its number is closed
// meanwhile.
WindowsFileServices::FilePtr WindowsFileServices::at(FileNumber number) const {
  std::lock_guard lock(tableLock_);
  auto it = files_.find(number);
  if (it == files_.end()) throw RuntimeFailure("file", {}, FailureKind::kNotOpen);
  return it->second;
}

// Keeps released_ holding the numbers up to highest_ that are not open. With highest_ at 2,
// recording 5 releases 3 and 4 and raises highest_ to 5.
void WindowsFileServices::record(FileNumber number, FilePtr file) {
  std::lock_guard lock(tableLock_);
  files_[number] = std::move(file);
  released_.erase(number);
  for (FileNumber n = highest_ + 1; n < number; ++n) released_.insert(n);
  highest_ = std::max(highest_, number);
}

bool WindowsFileServices::isOpen(FileNumber number) const {
  std::lock_guard lock(tableLock_);
  return files_.contains(number);
}

void WindowsFileServices::readFully(const File& file, std::int64_t offset, char* data,
                                    std::int64_t size) {
  while (size > 0) {
    // ReadFile counts in a DWORD, so a longer read goes in rounds of at most 1 GiB.
    const DWORD ask = static_cast<DWORD>(std::min<std::int64_t>(size, 1 << 30));
    OVERLAPPED where = overlappedAt(offset);
    DWORD got = 0;
    if (!::ReadFile(file.handle, data, ask, &got, &where)) {
      const DWORD error = ::GetLastError();
      // With an explicit offset, a read at the end may fail with ERROR_HANDLE_EOF instead of
      // succeeding with 0 bytes; both end as kEndedEarly below. Asking 12 bytes of a 10-byte file
      // gets 10, then this.
      if (error != ERROR_HANDLE_EOF) throw failureFromWindows("read", file.path, error);
      got = 0;
    }
    if (got == 0) throw RuntimeFailure("read", file.path, FailureKind::kEndedEarly);
    offset += got;
    data += got;
    size -= got;
  }
}

void WindowsFileServices::writeFully(File& file, std::int64_t offset, const char* data,
                                     std::int64_t size) {
  while (size > 0) {
    const DWORD ask = static_cast<DWORD>(std::min<std::int64_t>(size, 1 << 30));
    OVERLAPPED where = overlappedAt(offset);
    DWORD put = 0;
    const BOOL wrote = ::WriteFile(file.handle, data, ask, &put, &where);
    const DWORD error = ::GetLastError();
    // Marked after the write (a flush that cleared the mark before it began covers the write),
    // and also after a failed one, which may have written part.
    file.written = true;
    if (!wrote) throw failureFromWindows("write", file.path, error);
    // A success that wrote nothing would repeat this loop for ever.
    if (put == 0) throw failureFromWindows("write", file.path, ERROR_DISK_FULL);
    offset += put;
    data += put;
    size -= put;
  }
}

void WindowsFileServices::moveBytes(const File& in, std::int64_t inOffset, File& out,
                                    std::int64_t outOffset, std::int64_t size) {
  const std::int64_t chunkSize = std::min(size, kCopyChunk);
  if (chunkSize <= 0) return;
  // Left unfilled, as readFully() fills the whole step before a byte of it is written.
  std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(size_t(chunkSize));
  while (size > 0) {
    const std::int64_t step = std::min(size, chunkSize);
    readFully(in, inOffset, chunk.get(), step);
    writeFully(out, outOffset, chunk.get(), step);
    inOffset += step;
    outOffset += step;
    size -= step;
  }
}

std::unique_ptr<FileServices> makeSystemFileServices() {
  return std::make_unique<WindowsFileServices>();
}

}  // namespace tesselon
