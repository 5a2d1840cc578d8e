// Native path rules: the separator, the drive root and joining a folder with a name.
//
// The window's logic is written against these so that the same code serves POSIX ("/" as the
// separator and the one root "/") and Windows ("\" and drive roots such as "C:\").
#pragma once

#include <QString>

namespace tesselon {

namespace paths {

#ifdef _WIN32
inline constexpr char16_t kSeparator = u'\\';
#else
inline constexpr char16_t kSeparator = u'/';
#endif

// True for a path that names a drive root in the form the folder list gives it:
// "/" on POSIX, a letter, a colon and a backslash on Windows.
bool isDriveRoot(const QString& path);

// The drive root a path lies on, in the form the drive list takes: the first three characters
// on Windows ("C:\"), the root "/" on POSIX. Empty when `path` names no drive.
QString driveOf(const QString& path);

// The drive the program falls back to when a drive change fails ("c:\" on Windows).
QString fallbackDrive();

// `folder` and `name` joined by one separator (none added when `folder` already ends in one).
QString join(const QString& folder, const QString& name);

// The folder that holds `path`, ending with the separator: the part up to its last separator,
// or the current folder for a bare name.
QString folderOf(const QString& path);

// The name in `path` after its last separator (the whole path when it has none).
QString nameOf(const QString& path);

// True when `name` contains a path separator of either platform.
bool hasSeparator(const QString& name);

}  // namespace paths

}  // namespace tesselon
