// Choosing the name of a split's checksum file.
#include "split/checksum_naming.h"

#include <QSet>

#include "integrity/checksum_file.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "split/earlier_set.h"
#include "split/split_run.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

constexpr int kMostNumbered = 999;

// `stem` + `suffix`, the stem cut by whole characters so that the name fits a file name of the
// file systems the pieces go to: 255 bytes of UTF-8 (ext4, xfs), which is never fewer than the
// 255 UTF-16 units of FAT32 and exFAT.
QString fitted(const QString& stem, const QString& suffix) {
  const qsizetype room = runfiles::kLongestName - suffix.toUtf8().size();
  QString cut = stem;
  while (!cut.isEmpty() && cut.toUtf8().size() > room) {
    cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
  }
  return cut + suffix;
}

// True when the file `path` is the checksum file of a set whose first piece is the file
// `firstPiece` of the same folder: the split about to write that piece again replaces that set.
bool isChecksumFileOf(FileServices& files, const QString& path, const QString& folder,
                      const QString& firstPiece) {
  if (files.isLink(path) || files.isFolder(path)) return false;
  integrity::ChainChecksums sums;
  try {
    sums = integrity::readChainChecksums(files, path);
  } catch (const RuntimeFailure&) {
    return false;  // a file of the user's, or one that cannot be read: not ours to replace
  }
  const QString listed = sums.pieces.front().name;
  if (listed == firstPiece) return true;
  // Where the file system ignores letter case, another spelling names the same piece.
  const QString listedPath = paths::join(folder, listed);
  const QString ownPath = paths::join(folder, firstPiece);
  return listed.compare(firstPiece, Qt::CaseInsensitive) == 0 && files.exists(listedPath) &&
         files.exists(ownPath) && files.sameFile(listedPath, ownPath);
}

}  // namespace

QString checksumNameFor(FileServices& files, const SplitPlan& plan, const QStringList& setNames) {
  const QString outputFolder = QString::fromStdString(plan.outputFolder);  // merge:
  const QString baseName = QString::fromStdString(plan.baseName);          // merge:
  QSet<QString> taken;
  for (const QString& name : setNames) taken.insert(name.toCaseFolded());
  const QString sha256 = u".sha256"_s;
  const QString firstPiece = QString::fromStdString(plan.pieceName(1));
  // The files of a set of the same file whose scripts this split replaces go with it.
  const QSet<QString> replaced =
      filesOfReplacedScripts(files, outputFolder, baseName, firstPiece, setNames);
  auto free = [&](const QString& name) {
    // A hidden name is never listed, so no join would find the file under it.
    if (name.startsWith(u'.') || taken.contains(name.toCaseFolded())) return false;
    const QString path = paths::join(outputFolder, name);
    if (!files.exists(path) && !files.isLink(path)) return true;
    if (replaced.contains(name.toCaseFolded())) return true;
    return isChecksumFileOf(files, path, outputFolder, firstPiece);
  };
  for (const QString& name : {fitted(baseName, sha256), fitted(firstPiece, sha256)}) {
    if (free(name)) return name;
  }
  QString stem = baseName;
  while (stem.startsWith(u'.')) stem.remove(0, 1);
  if (stem.isEmpty()) stem = u"checksum"_s;
  for (int n = 2; n <= kMostNumbered; ++n) {
    const QString name = fitted(stem, u"~%1"_s.arg(n) + sha256);
    if (free(name)) return name;
  }
  throw RuntimeFailure(u"split"_s, paths::join(outputFolder, fitted(baseName, sha256)),
                       words::text("No name is free for the checksum file."));
}

}  // namespace tesselon
