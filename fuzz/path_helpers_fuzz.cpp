// Fuzz target: the backward scan of pathname and basefilename, and the native path rules, with
// both separators.
#include <cstdint>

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

  qsizetype cut = std::min<qsizetype>(data[0], all.size());
  QString folder = all.left(cut), name = all.mid(cut);
  QString joined = paths::join(folder, name);
  const auto detail = [&] {
    return u"folder "_s + shown(folder) + u" name "_s + shown(name) + u" joined "_s +
           shown(joined);
  };
  FUZZ_CHECK(joined.startsWith(folder) && joined.endsWith(name), detail());
  FUZZ_CHECK(
      joined.size() == folder.size() + name.size() + (folder.endsWith(paths::kSeparator) ? 0 : 1),
      detail());
  FUZZ_CHECK(paths::hasSeparator(all) == (all.contains(u'/') || all.contains(u'\\')), detail());
  if (paths::isDriveRoot(all)) FUZZ_CHECK(paths::driveOf(all) == all, detail());
  QString drive = paths::driveOf(all);
  if (!drive.isEmpty())
    FUZZ_CHECK(paths::isDriveRoot(drive), detail() + u" drive "_s + shown(drive));
  return 0;
}
