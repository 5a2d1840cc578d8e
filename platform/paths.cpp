// Native path rules.
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

namespace tesselon {

namespace paths {

namespace {

// Only the Windows branches call this, hence the attribute against unused warnings elsewhere.
// Plain ranges do not depend on the locale and accept negative char values, such as UTF-8 bytes.
[[maybe_unused]] bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The current folder in native form, as UTF-8; empty when the system cannot tell it (it was
// removed).
std::string currentFolder() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return {};
  const std::u8string utf8 = current.lexically_normal().make_preferred().u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

bool isDriveRoot(const std::string& path) {
#ifdef _WIN32
  // The size test comes first, so the indexes stay in range; "C:" and "C:\a" both fail it.
  return path.size() == 3 && isAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\';
#else
  return path == "/";
#endif
}

std::string driveOf(const std::string& path) {
#ifdef _WIN32
  // A bare "D:" gains the backslash too, while "\\server\share" fails the letter test and gives an
  // empty string.
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return path.substr(0, 2) + '\\';
  return {};
#else
  return path.starts_with('/') ? std::string("/") : std::string();
#endif
}

std::string fallbackDrive() {
#ifdef _WIN32
  return "c:\\";
#else
  return "/";
#endif
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.ends_with(kSeparator)) return folder + name;
  return folder + kSeparator + name;
}

std::string folderOf(const std::string& path) {
  const std::string::size_type cut = path.rfind(kSeparator);
  // Keeping the separator lets join() restore the path: "/c.tsp" splits into "/" and "c.tsp".
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  // Joining an empty name only adds the closing separator, and adds none after a root.
  return join(currentFolder(), std::string());
}

std::string nameOf(const std::string& path) {
  const std::string::size_type cut = path.rfind(kSeparator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool hasSeparator(const std::string& name) {
  return name.find_first_of("/\\") != std::string::npos;
}

}  // namespace paths

}  // namespace tesselon
