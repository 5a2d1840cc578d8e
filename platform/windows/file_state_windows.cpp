// File services on Windows: flushing the open files and what they tell of themselves (length,
// permissions, content version; see windows_file_services.h).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/windows/wide_paths.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_services.h"

namespace tesselon {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void WindowsFileServices::flush(FileNumber number) {
  const FilePtr file = at(number);
  // A handle open for reading has written nothing to flush (and the system refuses it).
  if (!file->writable) return;
  file->written = false;
  if (!::FlushFileBuffers(file->handle)) {
    file->written = true;
    throw lastWindowsFailure("flush", file->path);
  }
}

void WindowsFileServices::flushFileSystem(const std::string& path) {
  // The volume's own flush writes every file's data and the names, but needs the rights of an
  // administrator. Without them, each file this object wrote is flushed: the open ones here, the
  // closed ones at their close (close()), and the names with the folder.
  wchar_t volume[MAX_PATH + 1] = {};
  wchar_t device[MAX_PATH + 1] = {};
  const std::wstring name = systemPath(path);
  if (::GetVolumePathNameW(name.c_str(), volume, MAX_PATH) &&
      ::GetVolumeNameForVolumeMountPointW(volume, device, MAX_PATH)) {
    std::wstring handleName = device;
    if (!handleName.empty() && handleName.back() == L'\\') handleName.pop_back();
    UniqueHandle v(::CreateFileW(handleName.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    if (v && ::FlushFileBuffers(v.get())) return;
  }
  std::vector<FilePtr> open;
  {
    std::lock_guard lock(tableLock_);
    for (const auto& [number, file] : files_) {
      if (file->writable && file->written) open.push_back(file);
    }
  }
  for (const FilePtr& file : open) {
    file->written = false;
    if (!::FlushFileBuffers(file->handle)) {
      file->written = true;
      throw lastWindowsFailure("flush", file->path);
    }
  }
  flushFolder(path);
}

void WindowsFileServices::flushFolder(const std::string& path) {
  // NTFS writes a folder's names through its journal and flushes a folder's handle opened for
  // writing; FAT and exFAT refuse that flush, and a folder the user may not write into cannot be
  // opened so: there the names go to the disk with the files' data (each flushed by itself).
  UniqueHandle h(::CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) return;
    throw failureFromWindows("flush", path, error);
  }
  if (!::FlushFileBuffers(h.get())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED) {
      return;
    }
    throw failureFromWindows("flush", path, error);
  }
}

void WindowsFileServices::truncate(FileNumber number, std::int64_t size) {
  const FilePtr file = at(number);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof end)) {
    throw lastWindowsFailure("truncate", file->path);
  }
  file->written = true;
  // Room reserved beyond the end is given back (the system rounds up to its clusters).
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = size;
  (void)::SetFileInformationByHandle(file->handle, FileAllocationInfo, &room, sizeof room);
}

void WindowsFileServices::reserve(FileNumber number, std::int64_t size) {
  const FilePtr file = at(number);
  // Only ever more room: an allocation below the length would cut the file.
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(file->handle, FileStandardInfo, &standard, sizeof standard) ||
      size <= standard.AllocationSize.QuadPart || size <= standard.EndOfFile.QuadPart) {
    return;
  }
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = size;
  (void)::SetFileInformationByHandle(file->handle, FileAllocationInfo, &room, sizeof room);
}

void WindowsFileServices::makeExecutable(FileNumber number) { (void)at(number); }

int WindowsFileServices::permissionsOf(FileNumber number) {
  const FilePtr file = at(number);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file->handle, &info)) {
    throw lastWindowsFailure("stat", file->path);
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
}

void WindowsFileServices::setPermissions(FileNumber number, int permissions) {
  const FilePtr file = at(number);
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file->handle, FileBasicInfo, &basic, sizeof basic)) {
    throw lastWindowsFailure("chmod", file->path);
  }
  const DWORD before = basic.FileAttributes;
  if (permissions & 0200) {
    basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
  } else {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (basic.FileAttributes == before) return;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  if (!::SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic)) {
    throw lastWindowsFailure("chmod", file->path);
  }
}

std::string WindowsFileServices::contentVersion(FileNumber number) {
  // The file's identity, length and times of the last write and change. The file system stamps
  // them from the system's clock, which moves in ticks (about 16 ms; two seconds on FAT, 10 ms on
  // exFAT): while the last change is younger than a tick, a write could carry the same time, so
  // the call waits until it could not (as on POSIX), within a bound.
  using namespace std::chrono;
  const FilePtr file = at(number);
  const auto giveUp = steady_clock::now() + seconds(3);
  for (;;) {
    FILETIME nowTime;
    ::GetSystemTimeAsFileTime(&nowTime);
    const std::int64_t now = (std::int64_t(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(file->handle, &info) ||
        !::GetFileInformationByHandleEx(file->handle, FileBasicInfo, &basic, sizeof basic)) {
      throw lastWindowsFailure("stat", file->path);
    }
    const std::int64_t changed = std::max(basic.ChangeTime.QuadPart, basic.LastWriteTime.QuadPart);
    const std::int64_t step = changed % 20'000'000 == 0 ? 20'000'000 : 160'000;  // 100 ns units
    const std::int64_t left = changed + step - now;
    const bool settled = left <= 0 || left > step + 10'000'000;
    if (settled || steady_clock::now() >= giveUp) {
      std::string token;
      const std::int64_t size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
      const std::int64_t index = (std::int64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      for (std::int64_t field : {std::int64_t(info.dwVolumeSerialNumber), index, size,
                                 basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart}) {
        token.append(reinterpret_cast<const char*>(&field), sizeof field);
      }
      return token;
    }
    std::this_thread::sleep_for(std::min<nanoseconds>(nanoseconds(left * 100), milliseconds(20)));
  }
}

std::int64_t WindowsFileServices::length(FileNumber number) {
  const FilePtr file = at(number);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file->handle, &size)) throw lastWindowsFailure("length", file->path);
  return size.QuadPart;
}

}  // namespace tesselon
