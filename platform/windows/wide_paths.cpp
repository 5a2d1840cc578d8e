// UTF-8 to UTF-16 and the "\\?\" form of paths.
#include "platform/windows/wide_paths.h"

#include <windows.h>

#include <array>

#include "platform/failure.h"
#include "platform/windows/windows_errors.h"

namespace tesselon {

namespace {

constexpr std::wstring_view kLong = L"\\\\?\\";
constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

bool sameAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The device names that the system finds in any folder, before an extension or a colon. The
// superscript digits count as digits to it too.
bool deviceName(std::wstring_view name) {
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (sameAscii(base, device)) return true;
  }
  if (base.size() == 4 &&
      (sameAscii(base.substr(0, 3), L"COM") || sameAscii(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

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
  if (name == L"." || name == L"..") return false;
  if (name.empty()) return false;
  if (name.back() == L'.' || name.back() == L' ') return true;
  for (wchar_t c : name) {
    if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
        c == L'*') {
      return true;
    }
  }
  return deviceName(name);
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
