// The pieces' folder with stand-ins.
#include "join/located_files.h"

#include <algorithm>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/wildcard.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

// The form in which paths are compared: the folder ending with the separator, then the name.
std::string keyOf(const std::string& path) { return paths::folderOf(path) + paths::nameOf(path); }

}  // namespace

void LocatedFiles::standIn(const std::string& path, const std::string& standIn) {
  standIns_.insert_or_assign(keyOf(path), standIn);
}

std::string LocatedFiles::located(const std::string& path) const {
  if (standIns_.empty()) return path;
  const auto it = standIns_.find(keyOf(path));
  return it == standIns_.end() ? path : it->second;
}

void LocatedFiles::refuseChange(const char* operation, const std::string& path) const {
  if (standIns_.contains(keyOf(path))) {
    throw RuntimeFailure(std::string(operation), path,
                         words::text("A piece under repair is not written to."),
                         FailureKind::kAccess);
  }
}

void LocatedFiles::open(FileNumber number, const std::string& path, OpenMode mode) {
  const std::string at = located(path);
  if (at != path && mode != OpenMode::kBinaryRead && mode != OpenMode::kInput) {
    refuseChange("open", path);
  }
  inner_.open(number, at, mode);
}

void LocatedFiles::nameUnnamed(FileNumber number, const std::string& path) {
  refuseChange("name", path);
  inner_.nameUnnamed(number, path);
}

bool LocatedFiles::isLink(const std::string& path) {
  // A stand-in is an ordinary file of the run's own, whatever stands under the name.
  if (located(path) != path) return false;
  return inner_.isLink(path);
}

std::vector<std::string> LocatedFiles::find(const std::string& folder, const std::string& pattern,
                                            Listing what) {
  std::vector<std::string> names = inner_.find(folder, pattern, what);
  if (standIns_.empty() || what == Listing::kHiddenFiles) return names;
  const std::string inFolder = paths::join(folder, {});
  for (const auto& [path, standIn] : standIns_) {
    if (paths::folderOf(path) != inFolder) continue;
    const std::string name = paths::nameOf(path);
    if (std::find(names.begin(), names.end(), name) == names.end() &&
        wildcardMatch(pattern, name)) {
      names.push_back(name);
    }
  }
  return names;
}

void LocatedFiles::remove(const std::string& path) {
  refuseChange("remove", path);
  inner_.remove(path);
}

void LocatedFiles::rename(const std::string& from, const std::string& to) {
  refuseChange("rename", from);
  refuseChange("rename", to);
  inner_.rename(from, to);
}

}  // namespace chain

}  // namespace tesselon
