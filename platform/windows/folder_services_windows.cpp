// File services on Windows: names, folders and the locks on them (see windows_file_services.h).
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/failure.h"
#include "platform/windows/wide_paths.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_services.h"

namespace tesselon {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock file of lockFolder(): one name for every run, so that they keep each other out.
constexpr wchar_t kNamingLockName[] = L"\\.tesselon-naming.lock";

// A path the services refuse names nothing: the queries answer for it as for a missing name.
bool systemPathOf(const std::string& path, std::wstring& out) {
  try {
    out = systemPath(path);
    return true;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

bool identityOf(HANDLE h, FileIdentity& identity, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

// Letter case ignored one UTF-16 unit at a time, as the file system compares names.
bool sameUnit(wchar_t a, wchar_t b) {
  return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// The wildcard rule of platform/wildcard.h, on UTF-16 units.
bool wildcardMatches(std::wstring_view pattern, std::wstring_view name) {
  size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == L'?' || (pattern[p] != L'*' && sameUnit(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

std::int64_t WindowsFileServices::lengthOf(const std::string& path) {
  UniqueHandle h = openForLooking(systemPath(path), true);
  if (!h) throw lastWindowsFailure("length", path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) throw lastWindowsFailure("length", path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    throw failureFromErrno("length", path, EISDIR);
  return (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool WindowsFileServices::exists(const std::string& path) {
  std::wstring name;
  return systemPathOf(path, name) && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsFileServices::isFolder(const std::string& path) {
  std::wstring name;
  if (!systemPathOf(path, name)) return false;
  UniqueHandle h = openForLooking(name, true);
  BY_HANDLE_FILE_INFORMATION info{};
  return h && ::GetFileInformationByHandle(h.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsFileServices::isFile(const std::string& path) {
  std::wstring name;
  if (!systemPathOf(path, name)) return false;
  UniqueHandle h = openForLooking(name, true);
  BY_HANDLE_FILE_INFORMATION info{};
  return h && ::GetFileInformationByHandle(h.get(), &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         ::GetFileType(h.get()) == FILE_TYPE_DISK;
}

bool WindowsFileServices::isLink(const std::string& path) {
  std::wstring name;
  if (!systemPathOf(path, name)) return false;
  UniqueHandle h = openForLooking(name, false);
  return h && isLinkHandle(h.get());
}

bool WindowsFileServices::sameFile(const std::string& a, const std::string& b) {
  std::wstring nameA, nameB;
  if (!systemPathOf(a, nameA) || !systemPathOf(b, nameB)) return false;
  UniqueHandle ha = openForLooking(nameA, true), hb = openForLooking(nameB, true);
  FileIdentity ia, ib;
  return ha && hb && identityOf(ha.get(), ia) && identityOf(hb.get(), ib) && ia == ib;
}

std::vector<std::string> WindowsFileServices::find(const std::string& folder,
                                                   const std::string& pattern, Listing what) {
  std::vector<std::string> names;
  std::wstring base;
  if (!systemPathOf(folder, base)) return names;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  // Every name, matched here: the system's own matching knows the old rules of short names and
  // of "*.*", which are not the program's.
  const std::wstring wildPattern = wideOf(pattern);
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
      return names;
    }
    throw failureFromWindows("find", folder, error);
  }
  struct Closer {
    HANDLE h;
    ~Closer() { ::FindClose(h); }
  } closer{search};
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool hidden = name.front() == L'.';
    if (hidden != (what == Listing::kHiddenFiles)) continue;
    if (!wildcardMatches(wildPattern, name)) continue;
    bool folderEntry = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    const bool link = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (link) {
      // What a link names decides, as stat() does on POSIX; a dead link is left out.
      UniqueHandle h = openForLooking(base + std::wstring(name), true);
      DWORD attributes = 0;
      FileIdentity ignored;
      if (!h || !identityOf(h.get(), ignored, &attributes)) continue;
      folderEntry = attributes & FILE_ATTRIBUTE_DIRECTORY;
    }
    const bool wanted = !folderEntry || what == Listing::kFilesAndFolders;
    if (wanted) names.push_back(utf8Of(name));
  } while (::FindNextFileW(search, &entry));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw failureFromWindows("find", folder, error);
  return names;
}

void WindowsFileServices::createFolder(const std::string& path) {
  if (!::CreateDirectoryW(systemPath(path).c_str(), nullptr)) {
    throw lastWindowsFailure("createFolder", path);
  }
}

bool WindowsFileServices::holdFolder(const std::string& path) {
  releaseFolder(path);
  const std::wstring name = systemPath(path);
  // Under the naming lock of the folder above, as removeFolder() tests and removes under it.
  std::unique_ptr<FolderLock> naming = lockFolder(folderOf(path));
  const bool made = ::CreateDirectoryW(name.c_str(), nullptr);
  if (!made && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    throw lastWindowsFailure("createFolder", path);
  }
  // The hold: the folder open without sharing deletion, so that no one can remove (or rename)
  // it meanwhile; holders share with each other, as they ask for no deletion themselves. The
  // listing right is asked for because the system records the sharing of a handle only when it
  // has a right to the data: one that reads attributes alone would keep nobody out.
  UniqueHandle h(::CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) throw lastWindowsFailure("createFolder", path);
  Held held;
  DWORD attributes = 0;
  if (!identityOf(h.get(), held.identity, &attributes))
    throw lastWindowsFailure("createFolder", path);
  // Never through a link: what stands there must be a folder itself.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkHandle(h.get())) {
    throw failureFromWindows("createFolder", path, ERROR_ALREADY_EXISTS);
  }
  held.handle = std::move(h);
  std::lock_guard lock(folderLock_);
  held_[path] = std::move(held);
  return made;
}

void WindowsFileServices::releaseFolder(const std::string& path) {
  std::lock_guard lock(folderLock_);
  held_.erase(path);
}

void WindowsFileServices::remove(const std::string& path) {
  const std::wstring name = systemPath(path);
  if (::DeleteFileW(name.c_str())) return;
  const DWORD error = ::GetLastError();
  // On POSIX a file's own mode does not keep it from deletion; the read-only attribute does here.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      ::SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
    if (::DeleteFileW(name.c_str())) return;
    const DWORD again = ::GetLastError();
    ::SetFileAttributesW(name.c_str(), attributes);
    throw failureFromWindows("remove", path, again);
  }
  throw failureFromWindows("remove", path, error);
}

void WindowsFileServices::removeFolder(const std::string& path) {
  const std::wstring name = systemPath(path);
  std::optional<Held> held;
  {
    std::lock_guard lock(folderLock_);
    auto it = held_.find(path);
    if (it != held_.end()) {
      held = std::move(it->second);
      held_.erase(it);
    }
  }
  if (!held) {
    // Another run's hold refuses the removal itself (a sharing violation).
    if (!::RemoveDirectoryW(name.c_str())) throw lastWindowsFailure("removeFolder", path);
    return;
  }
  std::unique_ptr<FolderLock> naming = lockFolder(folderOf(path));
  held->handle.reset();
  // Opening for deletion fails while another run holds the folder.
  UniqueHandle h(::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) throw lastWindowsFailure("removeFolder", path);
  FileIdentity now;
  if (!identityOf(h.get(), now) || !(now == held->identity)) {
    // Not the folder this run made: someone else's, left alone.
    throw failureFromWindows("removeFolder", path, ERROR_PATH_NOT_FOUND);
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    throw lastWindowsFailure("removeFolder", path);
  }
}

void WindowsFileServices::rename(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name, files and folders
  // alike, in one step: no lock is needed.
  if (!::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), 0)) {
    throw lastWindowsFailure("rename", to);
  }
}

// lockFolder(): a hidden lock file in the folder, open without any sharing, so that another run's
// open of it fails until this one closes it. It is marked for deletion while held, so that the
// system removes it when the lock is let go of or the process dies; a power cut can leave it,
// empty and harmless: a later run opens it again. Nested holds in this object are counted.
class WindowsNamingLock final : public FolderLock {
 public:
  WindowsNamingLock(WindowsFileServices& owner, std::wstring key)
      : owner_(owner), key_(std::move(key)) {}
  ~WindowsNamingLock() override { owner_.letGoOfNaming(key_); }

 private:
  WindowsFileServices& owner_;
  std::wstring key_;
};

std::unique_ptr<FolderLock> WindowsFileServices::lockFolder(const std::string& path) {
  std::wstring folder;
  // A folder that cannot be named cannot be named in either: the naming itself says why.
  if (!systemPathOf(path.empty() ? std::string(".") : path, folder)) {
    return std::make_unique<FolderLock>();
  }
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const std::wstring lockName = folder + kNamingLockName;
  std::wstring key = lockName;
  for (wchar_t& c : key) c = (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
  {
    std::lock_guard lock(folderLock_);
    auto it = namings_.find(key);
    if (it != namings_.end()) {
      ++it->second.count;
      return std::make_unique<WindowsNamingLock>(*this, key);
    }
  }
  int missing = 0;
  for (;;) {
    UniqueHandle h(::CreateFileW(lockName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                 nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h) {
      BY_HANDLE_FILE_INFORMATION info{};
      const bool ours = ::GetFileInformationByHandle(h.get(), &info) &&
                        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !isLinkHandle(h.get()) && info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
      // Only an empty lock file is ever deleted: a link or a file of someone else's under the
      // name is left as it is (and held all the same).
      if (ours) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        (void)::SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition,
                                           sizeof disposition);
      }
      std::lock_guard lock(folderLock_);
      auto [it, added] = namings_.try_emplace(key);
      if (!added) {
        ++it->second.count;  // another thread of this run took it meanwhile: h is let go of
        return std::make_unique<WindowsNamingLock>(*this, key);
      }
      it->second = Naming{1, h.release()};
      return std::make_unique<WindowsNamingLock>(*this, key);
    }
    const DWORD error = ::GetLastError();
    // Held by another run (a sharing violation), or let go of just now and not yet deleted
    // (access denied to a file marked for deletion): wait. A folder where no lock file can be
    // made (read-only, gone) holds nothing: the naming itself will fail and say why.
    const bool held = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED &&
                       ::GetFileAttributesW(lockName.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!held && (error != ERROR_ACCESS_DENIED || ++missing > 50)) {
      return std::make_unique<FolderLock>();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void WindowsFileServices::letGoOfNaming(const std::wstring& key) {
  std::lock_guard lock(folderLock_);
  auto it = namings_.find(key);
  if (it == namings_.end() || --it->second.count > 0) return;
  ::CloseHandle(it->second.handle);
  namings_.erase(it);
}

}  // namespace tesselon
