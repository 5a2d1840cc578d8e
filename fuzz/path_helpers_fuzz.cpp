// Fuzz target: the backward scan of pathname and basefilename, and the native path rules, with
// both separators.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/path_helpers.h"
#include "fuzz/fuzz_check.h"
#include "platform/paths.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

void checkScan(const QString& path, QChar separator) {
  const auto detail = [&] {
    return u"path "_s + shown(path) + u" separator "_s + QString(separator);
  };
  const qsizetype length = path.size();
  pathscan::Scan scan = pathscan::scanBack(path, separator);

  // The last separator, looked for no farther than 255 characters back from the end.
  qsizetype last = path.lastIndexOf(separator);
  qsizetype expectedK = (last >= 0 && length - last <= 255) ? length - last : 0;
  FUZZ_CHECK(scan.k == expectedK, detail() + u" k "_s + QString::number(scan.k));
  FUZZ_CHECK(scan.last == path.right(scan.k == 0 ? 255 : scan.k), detail());

  const QString& folder = scan.folder;
  const std::optional<QString>& name = scan.name;
  if (scan.k == 0) {
    FUZZ_CHECK(folder == path, detail() + u" folder "_s + shown(folder));
    FUZZ_CHECK(!name, detail());
    return;
  }
  FUZZ_CHECK(name.has_value(), detail());
  FUZZ_CHECK(folder.endsWith(separator), detail() + u" folder "_s + shown(folder));
  FUZZ_CHECK(!name->contains(separator) && name->size() <= 254,
             detail() + u" name "_s + shown(*name));
  FUZZ_CHECK(folder + *name == path,
             detail() + u" folder "_s + shown(folder) + u" name "_s + shown(*name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the rest into a folder and a name for the joining rule.
  // Paths longer than the scan's 255 characters and a margin add time, not cases.
  if (size == 0 || size > 1024) return 0;
  const QString all =
      QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  checkScan(all, u'\\');
  checkScan(all, u'/');

  // The native path rules, on the UTF-8 the core takes. The cut falls between whole
  // characters, as the QString above is cut.
  const std::string whole = all.toStdString();
  const qsizetype cut = std::min<qsizetype>(data[0], all.size());
  const std::string folder = all.left(cut).toStdString(), name = all.mid(cut).toStdString();
  const std::string joined = paths::join(folder, name);
  const auto detail = [&] {
    return "folder " + shown(folder) + " name " + shown(name) + " joined " + shown(joined);
  };
  FUZZ_CHECK(joined.starts_with(folder) && joined.ends_with(name), detail());
  FUZZ_CHECK(
      joined.size() == folder.size() + name.size() + (folder.ends_with(paths::kSeparator) ? 0 : 1),
      detail());
  FUZZ_CHECK(paths::hasSeparator(whole) == (whole.find_first_of("/\\") != std::string::npos),
             detail());
  if (paths::isDriveRoot(whole)) FUZZ_CHECK(paths::driveOf(whole) == whole, detail());
  const std::string drive = paths::driveOf(whole);
  if (!drive.empty()) FUZZ_CHECK(paths::isDriveRoot(drive), detail() + " drive " + shown(drive));
  return 0;
}
