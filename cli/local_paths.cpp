// The command line's paths on std::filesystem, built from and read back as UTF-8.
#include "cli/local_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace tesselon {

namespace cli {

namespace {

namespace fs = std::filesystem;

// A path from UTF-8 (the char8_t form: never the ANSI code page on Windows), and back.
fs::path fromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string toUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The root that `path` begins with, in native form ("/", "C:\", "\\server\share\"), and its
// length in `path`; 0 for a relative path.
std::size_t rootLength(const std::string& path, std::string& root) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) {
    root = path.substr(0, 2) + '\\';
    return 3;
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // A network share: the server and the share's name belong to the root.
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !isSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    root = path.substr(0, at);
    for (char& c : root) {
      if (c == '/') c = '\\';
    }
    if (!root.empty() && root.back() != '\\') root += '\\';
    return at;
  }
  return 0;
#else
  if (!path.empty() && path[0] == '/') {
    root = "/";
    return 1;
  }
  return 0;
#endif
}

// `absolute` cleaned: see absolutePath().
std::string cleaned(const std::string& absolute) {
  std::string root;
  const std::size_t from = rootLength(absolute, root);
  std::vector<std::string> parts;
  std::size_t at = from;
  while (at <= absolute.size()) {
    std::size_t end = at;
    while (end < absolute.size() && !isSeparator(absolute[end])) ++end;
    const std::string part = absolute.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string result = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += paths::kSeparator;
    result += parts[i];
  }
  const bool folderMark = !absolute.empty() && isSeparator(absolute.back());
  if (folderMark && !parts.empty()) result += paths::kSeparator;
  return result;
}

}  // namespace

std::string absolutePath(const std::string& path) {
  // An empty argument names nothing, and stays empty for the command to refuse.
  if (path.empty()) return {};
  std::string root;
  if (rootLength(path, root) > 0) return cleaned(path);
  std::error_code error;
  const std::string current = toUtf8(fs::current_path(error));
  return cleaned(current + paths::kSeparator + path);
}

std::string parentFolder(const std::string& absolute) {
  std::string root;
  const std::size_t rootEnd = rootLength(absolute, root);
  std::size_t last = absolute.size();
  while (last > rootEnd && !isSeparator(absolute[last - 1])) --last;
  if (last <= rootEnd) return root;
  return absolute.substr(0, last - 1);
}

PathState pathState(const std::string& path) {
  PathState state;
  std::error_code error;
  const fs::path p = fromUtf8(path);
  const fs::file_status status = fs::status(p, error);
  if (error || !fs::exists(status)) return state;
  state.exists = true;
  state.isFile = fs::is_regular_file(status);
  state.isFolder = fs::is_directory(status);
  if (state.isFile) {
    const std::uintmax_t size = fs::file_size(p, error);
    if (!error) state.size = static_cast<std::int64_t>(size);
  }
  return state;
}

std::string temporaryFolder() {
#ifdef _WIN32
  std::error_code error;
  std::string folder = toUtf8(fs::temp_directory_path(error));
  if (error || folder.empty()) return absolutePath(".");
  std::string result = absolutePath(folder);
  std::string root;
  if (result.size() > rootLength(result, root) && isSeparator(result.back())) result.pop_back();
  return result;
#else
  const char* variable = std::getenv("TMPDIR");
  std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  folder = absolutePath(folder);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code error;
  const fs::path canonical = fs::canonical(fromUtf8(folder), error);
  return error ? folder : toUtf8(canonical);
#endif
}

}  // namespace cli

}  // namespace tesselon
