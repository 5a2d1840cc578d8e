// UTF-8 to UTF-16 and the "\\?\" form of paths.
#include "platform/windows/wide_paths.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/failure.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows_names.h"

namespace tesselon {

namespace {

constexpr std::wstring_view kLong = L"\\\\?\\";
constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";

[[noreturn]] void refuse(const std::string& path) {
  throw failureFromWindows("open", path, ERROR_INVALID_NAME);
}

}  // namespace

std::wstring wideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) throw lastWindowsFailure("open", std::string(utf8));
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), size);
  return wide;
}

std::string utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
  }
  return utf8;
}

bool refusedName(std::wstring_view name) {
  // The one rule of Windows names (platform/windows_names.h). Within a path an empty name (a
  // doubled or a trailing separator) and "." or ".." are the system's to resolve, not refused.
  const std::optional<WindowsNameProblem> problem = windowsNameProblem(utf8Of(name));
  return problem && *problem != WindowsNameProblem::kEmpty &&
         *problem != WindowsNameProblem::kDotName && *problem != WindowsNameProblem::kSeparator;
}

std::wstring systemPath(const std::string& path) {
  std::wstring wide = wideOf(path.empty() ? std::string(".") : path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // "\\.\" and "\\?\GLOBALROOT" name devices; a "\\?\" path given is taken as it stands, but
  // its names are held to the same rule.
  size_t namesFrom = 0;
  if (wide.starts_with(L"\\\\.\\") || wide.starts_with(L"\\??\\")) refuse(path);
  if (wide.starts_with(kLongUnc)) {
    namesFrom = kLongUnc.size();
  } else if (wide.starts_with(kLong)) {
    namesFrom = kLong.size();
    if (wide.size() >= namesFrom + 2 && wide[namesFrom + 1] == L':') namesFrom += 2;
  } else if (wide.starts_with(L"\\\\")) {
    namesFrom = 2;
  } else if (wide.size() >= 2 && wide[1] == L':') {
    namesFrom = 2;  // "C:" (a drive's current folder when no separator follows)
  }
  for (size_t start = namesFrom; start <= wide.size();) {
    size_t end = wide.find(L'\\', start);
    if (end == std::wstring::npos) end = wide.size();
    if (refusedName(std::wstring_view(wide).substr(start, end - start))) refuse(path);
    start = end + 1;
  }
  if (wide.starts_with(kLong)) return wide;
  // The system's own absolute form: the current folder joined, "." and ".." resolved, runs of
  // separators made one. None of the rewritings that change a name can happen any more.
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full;
  while (size > 0) {
    full.assign(size, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got < size) {
      full.resize(got);
      break;
    }
    size = got;
  }
  if (size == 0 || full.empty()) throw lastWindowsFailure("open", path);
  if (full.starts_with(L"\\\\.\\")) refuse(path);
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUnc) + full.substr(2);
  return std::wstring(kLong) + full;
}

}  // namespace tesselon
