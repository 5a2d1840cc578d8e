// Windows error codes turned into failures.
#include "platform/windows/windows_errors.h"

#include <string>

#include "platform/windows/wide_paths.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
// Defined here only when the Windows headers lack it, since the switch below needs the name to
// compile.
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tesselon {

// A code not listed falls to kOther. The refusals of systemPath() arrive here as
// ERROR_INVALID_NAME and so become kAccess.
FailureKind failureKindOfWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return FailureKind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FailureKind::kExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return FailureKind::kNoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_NAME:  // a name Windows refuses, or one this layer refuses to open
      return FailureKind::kAccess;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FailureKind::kTooManyOpen;
    default:
      return FailureKind::kOther;
  }
}

std::string windowsErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide;
  if (length > 0 && text) wide.assign(text, length);
  // The buffer came from the system's local heap, so LocalFree must release it, after the copy
  // above.
  if (text) ::LocalFree(text);
  // Full stops go as well as line breaks: "Access is denied.\r\n" becomes "Access is denied".
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  // No text found, or nothing left after trimming: the number still identifies the error.
  if (wide.empty()) return "Windows error " + std::to_string(error);
  return utf8Of(wide);
}

RuntimeFailure failureFromWindows(const std::string& operation, const std::string& path,
                                  DWORD error) {
  return RuntimeFailure(operation, path, windowsErrorText(error), failureKindOfWindowsError(error));
}

}  // namespace tesselon
