// Paths for the wide Windows calls. The program names files in UTF-8 with either separator; the
// system takes UTF-16, and beyond 260 characters only in the form "\\?\C:\..." or
// "\\?\UNC\server\share\...", which also turns off the system's rewriting of names (trailing dots
// and spaces dropped, device names such as CON or NUL in any folder meaning the device).
#pragma once

#include <string>
#include <string_view>

namespace tesselon {

// `utf8` as UTF-16; a byte sequence that is not UTF-8 fails (kOther).
std::wstring wideOf(std::string_view utf8);

// `wide` as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf8Of(std::wstring_view wide);

// The absolute "\\?\" form of `path` (relative to the current folder when not absolute; "" is
// the current folder), for every call of the file services. Fails (kAccess, the system's text of
// ERROR_INVALID_NAME) for a path that would leave the named folder: a device ("\\.\", or a
// name such as CON, NUL, COM1, AUX, with or without an extension, in any folder), an alternate
// data stream ("name:stream"), a name ending in a dot or a space (which the system's rewriting
// would make another file's), and the characters Windows refuses in names (<>"|?* and controls).
std::wstring systemPath(const std::string& path);

// True when `name`, one name without folder, is one of those systemPath() refuses: those of
// windowsNameProblem() (platform/windows_names.h) but for an empty name, "." and "..".
bool refusedName(std::wstring_view name);

}  // namespace tesselon
