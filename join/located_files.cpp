// The pieces' folder with stand-ins.
#include "join/located_files.h"

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/wildcard.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

namespace {

// The form in which paths are compared: the folder ending with the separator, then the name.
QString keyOf(const QString& path) { return paths::folderOf(path) + paths::nameOf(path); }

}  // namespace

void LocatedFiles::standIn(const QString& path, const QString& standIn) {
  standIns_.insert(keyOf(path), standIn);
}

QString LocatedFiles::located(const QString& path) const {
  if (standIns_.isEmpty()) return path;
  return standIns_.value(keyOf(path), path);
}

void LocatedFiles::refuseChange(const char* operation, const QString& path) const {
  if (standIns_.contains(keyOf(path))) {
    throw RuntimeFailure(QString::fromLatin1(operation), path,
                         words::text("A piece under repair is not written to."),
                         FailureKind::kAccess);
  }
}

void LocatedFiles::open(FileNumber number, const std::string& pathText, OpenMode mode) {
  const QString path = QString::fromStdString(pathText);
  const QString at = located(path);
  if (at != path && mode != OpenMode::kBinaryRead && mode != OpenMode::kInput) {
    refuseChange("open", path);
  }
  inner_.open(number, at, mode);
}

void LocatedFiles::nameUnnamed(FileNumber number, const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  refuseChange("name", path);
  inner_.nameUnnamed(number, path);
}

bool LocatedFiles::isLink(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  // A stand-in is an ordinary file of the run's own, whatever stands under the name.
  if (located(path) != path) return false;
  return inner_.isLink(path);
}

std::vector<std::string> LocatedFiles::find(const std::string& folder, const std::string& pattern,
                                            Listing what) {
  std::vector<std::string> names;
  for (const QString& name :
       findNames(QString::fromStdString(folder), QString::fromStdString(pattern), what)) {
    names.push_back(name.toStdString());
  }
  return names;
}

QStringList LocatedFiles::findNames(const QString& folder, const QString& pattern, Listing what) {
  QStringList names = inner_.find(folder, pattern, what);
  if (standIns_.isEmpty() || what == Listing::kHiddenFiles) return names;
  const QString inFolder = paths::join(folder, {});
  for (auto it = standIns_.cbegin(); it != standIns_.cend(); ++it) {
    if (paths::folderOf(it.key()) != inFolder) continue;
    const QString name = paths::nameOf(it.key());
    if (!names.contains(name) && wildcardMatch(pattern, name)) names.push_back(name);
  }
  return names;
}

void LocatedFiles::remove(const std::string& pathText) {
  const QString path = QString::fromStdString(pathText);
  refuseChange("remove", path);
  inner_.remove(path);
}

void LocatedFiles::rename(const std::string& fromText, const std::string& toText) {
  const QString from = QString::fromStdString(fromText);
  const QString to = QString::fromStdString(toText);
  refuseChange("rename", from);
  refuseChange("rename", to);
  inner_.rename(from, to);
}

}  // namespace chain

}  // namespace tesselon
