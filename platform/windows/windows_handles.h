// Small helpers over Windows file handles for the file services.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tesselon {

// Owns one handle; closes it when destroyed.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (*this) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The identity of a file system object: the volume and the file's number on it.
struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Opens `path` (the "\\?\" form) for looking only: no data access, so no sharing conflict with
// anyone, folders included; `followLinks` false opens a link itself.
UniqueHandle openForLooking(const std::wstring& path, bool followLinks);

// True when the open object is a symbolic link or a junction (a mount point): the reparse points
// that name another place. Other reparse points (cloud placeholders, deduplicated files) are
// ordinary files to the program.
bool isLinkHandle(HANDLE h);

}  // namespace tesselon
