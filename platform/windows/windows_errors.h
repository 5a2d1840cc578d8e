// Failures of the Windows file system calls: the kind from the system's error code, the reason in
// the system's own words (FormatMessageW, in the user's language), as UTF-8.
#pragma once

#include <windows.h>

#include <string>

#include "platform/failure.h"

namespace tesselon {

// The kind of failure that the error code `error` (GetLastError) means.
FailureKind failureKindOfWindowsError(DWORD error);

// The system's sentence for `error`, UTF-8, without the trailing line break.
std::string windowsErrorText(DWORD error);

// The failure of `operation` on `path` for the error code `error`. RuntimeFailure::error() stays 0:
// it holds errno values, which a Windows code is not.
RuntimeFailure failureFromWindows(const std::string& operation, const std::string& path,
                                  DWORD error);

// The same for the error of the call that just failed.
inline RuntimeFailure lastWindowsFailure(const std::string& operation, const std::string& path) {
  return failureFromWindows(operation, path, ::GetLastError());
}

}  // namespace tesselon
