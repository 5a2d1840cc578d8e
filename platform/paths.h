// Native path rules: the separator, the drive root and joining a folder with a name.
//
// The window's logic is written against these so that the same code serves POSIX ("/" as the
// separator and the one root "/") and Windows ("\" and drive roots such as "C:\"). Paths are
// UTF-8.
#pragma once

#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

namespace paths {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// True for a path that names a drive root in the form the folder list gives it:
// "/" on POSIX, a letter, a colon and a backslash on Windows.
bool isDriveRoot(const std::string& path);

// The drive root a path lies on, in the form the drive list takes: the first three characters
// on Windows ("C:\"), the root "/" on POSIX. Empty when `path` names no drive.
std::string driveOf(const std::string& path);

// The drive the program falls back to when a drive change fails ("c:\" on Windows).
std::string fallbackDrive();

// `folder` and `name` joined by one separator (none added when `folder` already ends in one).
std::string join(const std::string& folder, const std::string& name);

// The folder that holds `path`, ending with the separator: the part up to its last separator,
// or the current folder for a bare name.
std::string folderOf(const std::string& path);

// The name in `path` after its last separator (the whole path when it has none).
std::string nameOf(const std::string& path);

// True when `name` contains a path separator of either platform.
bool hasSeparator(const std::string& name);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline bool isDriveRoot(const QString& path) { return isDriveRoot(path.toStdString()); }
inline QString driveOf(const QString& path) {
  return QString::fromStdString(driveOf(path.toStdString()));
}
inline QString join(const QString& folder, const QString& name) {
  return QString::fromStdString(join(folder.toStdString(), name.toStdString()));
}
inline QString folderOf(const QString& path) {
  return QString::fromStdString(folderOf(path.toStdString()));
}
inline QString nameOf(const QString& path) {
  return QString::fromStdString(nameOf(path.toStdString()));
}
inline bool hasSeparator(const QString& name) { return hasSeparator(name.toStdString()); }
#endif

}  // namespace paths

}  // namespace tesselon
