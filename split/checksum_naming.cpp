// Choosing the name of a split's checksum file.
#include "split/checksum_naming.h"

#include <cstdint>
#include <unordered_set>

#include "integrity/checksum_file.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "split/earlier_set.h"
#include "split/plan_fields.h"
#include "split/split_run.h"
#include "words/translation.h"

namespace tesselon {

namespace {

using planfields::utf8;

constexpr int kMostNumbered = 999;

// `stem` + `suffix`, the stem cut by whole characters so that the name fits a file name of the
// file systems the pieces go to: 255 bytes of UTF-8 (ext4, xfs), which is never fewer than the
// 255 UTF-16 units of FAT32 and exFAT.
std::string fitted(const std::string& stem, const std::string& suffix) {
  const std::int64_t room = runfiles::kLongestName - static_cast<std::int64_t>(suffix.size());
  std::string cut = stem;
  while (!cut.empty() && static_cast<std::int64_t>(cut.size()) > room) {
    // A character's last byte, then the rest of it back to the byte it begins with.
    while (cut.size() > 1 && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
      cut.pop_back();
    }
    cut.pop_back();
  }
  return cut + suffix;
}

// True when the file `path` is the checksum file of a set whose first piece is the file
// `firstPiece` of the same folder: the split about to write that piece again replaces that set.
bool isChecksumFileOf(FileServices& files, const std::string& path, const std::string& folder,
                      const std::string& firstPiece) {
  if (files.isLink(path) || files.isFolder(path)) return false;
  integrity::ChainChecksums sums;
  try {
    sums = integrity::readChainChecksums(files, path);
  } catch (const RuntimeFailure&) {
    return false;  // a file of the user's, or one that cannot be read: not ours to replace
  }
  const std::string listed = sums.pieces.front().name;
  if (listed == firstPiece) return true;
  // Where the file system ignores letter case, another spelling names the same piece.
  const std::string listedPath = paths::join(folder, listed);
  const std::string ownPath = paths::join(folder, firstPiece);
  return casefold::sameIgnoringCase(listed, firstPiece) && files.exists(listedPath) &&
         files.exists(ownPath) && files.sameFile(listedPath, ownPath);
}

}  // namespace

std::string checksumNameFor(FileServices& files, const SplitPlan& plan,
                            const std::vector<std::string>& setNames) {
  std::unordered_set<std::string> taken;
  for (const std::string& name : setNames) taken.insert(casefold::folded(name));
  const std::string sha256 = ".sha256";
  const std::string folder = utf8(plan.outputFolder);
  const std::string baseName = utf8(plan.baseName);
  const std::string firstPiece = utf8(plan.pieceName(1));
  // The files of a set of the same file whose scripts this split replaces go with it.
  const std::unordered_set<std::string> replaced =
      filesOfReplacedScripts(files, folder, baseName, firstPiece, setNames);
  auto free = [&](const std::string& name) {
    // A hidden name is never listed, so no join would find the file under it.
    const std::string folded = casefold::folded(name);
    if (name.starts_with('.') || taken.contains(folded)) return false;
    const std::string path = paths::join(folder, name);
    if (!files.exists(path) && !files.isLink(path)) return true;
    if (replaced.contains(folded)) return true;
    return isChecksumFileOf(files, path, folder, firstPiece);
  };
  for (const std::string& name : {fitted(baseName, sha256), fitted(firstPiece, sha256)}) {
    if (free(name)) return name;
  }
  std::string stem = baseName;
  while (stem.starts_with('.')) stem.erase(0, 1);
  if (stem.empty()) stem = "checksum";
  for (int n = 2; n <= kMostNumbered; ++n) {
    const std::string name = fitted(stem, "~" + std::to_string(n) + sha256);
    if (free(name)) return name;
  }
  throw RuntimeFailure("split", paths::join(folder, fitted(baseName, sha256)),
                       words::text("No name is free for the checksum file.").str());
}

}  // namespace tesselon
