// Finding an earlier split's set, file by file on proof.
#include "split/earlier_set.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/checksum_file.h"
#include "integrity/file_hashing.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "recovery/par2_error.h"
#include "recovery/par2_packets.h"
#include "split/recovery_files.h"
#include "split/restore_scripts.h"
#include "split/self_restoring_form.h"

namespace tesselon {

namespace {

// A chain is followed this far at most: past the most pieces a split writes.
constexpr std::int64_t kMostPieces = 10'000'000;

// A plain file of the folder (no link, no folder, no device).
bool plainFile(FileServices& files, const std::string& path) {
  return !files.isLink(path) && files.isFile(path);
}

// The companion files' endings: the checksum file's, and the recovery files' (the index file's
// ".par2" and a volume's ".volX+Y.par2").
enum class Suffix { kChecksum, kRecovery };

// The length of the digits that `text` begins with.
std::size_t digitsAt(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

// True when `rest` is exactly an ending of the kind `suffix`.
bool isSuffix(std::string_view rest, Suffix suffix) {
  if (suffix == Suffix::kChecksum) return rest == ".sha256";
  if (rest == ".par2") return true;
  if (!rest.starts_with(".vol")) return false;
  rest.remove_prefix(4);
  const std::size_t first = digitsAt(rest);
  if (first == 0 || first >= rest.size() || rest[first] != '+') return false;
  rest.remove_prefix(first + 1);
  const std::size_t second = digitsAt(rest);
  return second > 0 && rest.substr(second) == ".par2";
}

// True when `name` is one the split gives a companion of the set of `baseName` with the first
// piece `firstPiece`: STEM + an ending of the kind `suffix` for STEM the base name, the first
// piece's name or NAME~N (NAME the base name without leading dots, N from 1 to 999 without
// leading zeros). Compared byte for byte: names are scanned, never matched as patterns.
bool companionName(std::string_view name, const std::string& baseName,
                   const std::string& firstPiece, Suffix suffix) {
  for (const std::string* stem : {&firstPiece, &baseName}) {
    if (stem->empty() && stem == &baseName) continue;
    if (name.starts_with(*stem) && isSuffix(name.substr(stem->size()), suffix)) return true;
  }
  std::string_view stem = baseName;
  while (stem.starts_with('.')) stem.remove_prefix(1);
  if (stem.empty() || !name.starts_with(stem)) return false;
  std::string_view rest = name.substr(stem.size());
  if (!rest.starts_with('~')) return false;
  rest.remove_prefix(1);
  const std::size_t digits = digitsAt(rest);
  if (digits == 0 || digits > 3 || rest[0] == '0') return false;
  return isSuffix(rest.substr(digits), suffix);
}

// The chain that begins with `set.firstPiece`, through its headers; fills the pieces and the
// base name as far as the headers prove them.
void followChain(FileServices& files, const std::string& folder, EarlierSet& set) {
  std::unordered_set<std::string> seen;
  std::string name = set.firstPiece;
  std::int64_t dataSize = 0;  // the first piece's, which every middle piece has too
  for (std::int64_t n = 1; n <= kMostPieces; ++n) {
    const std::string path = paths::join(folder, name);
    if (!plainFile(files, path)) return;
    std::optional<chain::PieceHeader> header;
    std::int64_t length = 0;
    {
      OpenFile piece = OpenFile::open(files, path, OpenMode::kBinaryRead);
      length = piece.length();
      header = chain::readHeader(files, piece.number(), length);
      piece.closeQuietly();  // only read
    }
    if (!header) return;
    if ((n == 1) != (header->kind == chain::PieceKind::kFirst)) return;
    const std::int64_t data = length - header->headerBytes;
    if (n == 1) dataSize = data;
    // A piece of a split holds the first piece's data size, the end piece at most that: a file
    // of the user's that only begins like a piece does not pass for one.
    if (data <= 0 && header->kind != chain::PieceKind::kEnd) return;
    if (header->kind == chain::PieceKind::kMiddle && data != dataSize) return;
    if (header->kind == chain::PieceKind::kEnd && data > dataSize) return;
    seen.insert(casefold::folded(name));
    set.files.push_back(name);
    ++set.pieces;
    if (header->kind == chain::PieceKind::kEnd) {
      if (chain::isSafeName(header->name)) set.baseName = header->name;
      return;
    }
    std::string next = header->name;
    // A name that reads two ways is taken in the reading a file of the folder has.
    if (header->otherReading && !files.exists(paths::join(folder, next))) {
      next = header->otherReading->name;
    }
    if (!chain::isSafeName(next) || seen.contains(casefold::folded(next))) return;
    name = next;
  }
}

// The checksum files of the folder that could be a set's with the first piece `firstPiece` (any
// first piece when it is empty).
std::vector<std::pair<std::string, integrity::ChainChecksums>> checksumFiles(
    FileServices& files, const std::string& folder, const std::string& firstPiece) {
  std::vector<std::pair<std::string, integrity::ChainChecksums>> found;
  for (const std::string& name : files.find(folder, "*.sha256", Listing::kFiles)) {
    const std::string path = paths::join(folder, name);
    if (!plainFile(files, path)) continue;
    try {
      integrity::ChainChecksums sums = integrity::readChainChecksums(files, path);
      if (!firstPiece.empty() && sums.pieces.front().name != firstPiece) continue;
      if (!companionName(name, sums.original.name, sums.pieces.front().name, Suffix::kChecksum)) {
        continue;
      }
      found.emplace_back(name, std::move(sums));
    } catch (const RuntimeFailure&) {
      // A file of the user's, or one that cannot be read: not the set's.
    }
  }
  return found;
}

// True when the piece file `path` has the digest `expected`.
bool hasDigest(FileServices& files, const std::string& path, const integrity::Digest& expected) {
  if (!plainFile(files, path)) return false;
  OpenFile piece = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const bool same =
      integrity::hashOpenFileRange(files, piece.number(), 0, piece.length()) == expected;
  piece.closeQuietly();
  return same;
}

// The raw set that a checksum file of the folder lists with `set.firstPiece` first.
void findRawSet(FileServices& files, const std::string& folder, EarlierSet& set,
                const std::unordered_set<std::string>& spared, bool readPieces) {
  for (auto& [name, sums] : checksumFiles(files, folder, set.firstPiece)) {
    bool safe = chain::isSafeName(sums.original.name);
    for (const integrity::ChecksumEntry& e : sums.pieces) safe = safe && chain::isSafeName(e.name);
    if (!safe) continue;
    // The first piece proves the set; without it, the file is another set's or the user's.
    const std::string firstPath = paths::join(folder, set.firstPiece);
    if (!hasDigest(files, firstPath, sums.pieces.front().digest)) continue;
    set.selfRestoring = true;
    set.baseName = sums.original.name;
    // The scripts name every piece with its length: they are told from the names and lengths
    // alone, whether or not the pieces' bytes are read.
    std::vector<restore::ScriptPiece> scriptPieces;
    bool allThere = true;
    for (const integrity::ChecksumEntry& e : sums.pieces) {
      const std::string path = paths::join(folder, e.name);
      if (!plainFile(files, path)) {
        allThere = false;  // a piece is gone: no script of the whole set can be told
        continue;
      }
      scriptPieces.push_back({e.name, files.lengthOf(path)});
      const bool proven = e.name == set.firstPiece || spared.contains(casefold::folded(e.name)) ||
                          (readPieces && hasDigest(files, path, e.digest));
      if (!proven) {
        if (!readPieces) set.unread.push_back(e.name);
        continue;
      }
      set.files.push_back(e.name);
      ++set.pieces;
    }
    set.files.push_back(name);
    set.proven = true;
    if (!allThere) return;
    // The scripts as the split wrote them for exactly these pieces.
    const std::optional<integrity::Digest> expected = sums.original.digest;
    const std::pair<std::string, std::string> scripts[] = {
        {SelfRestoringForm::batName(set.baseName), restore::batScript(set.baseName, scriptPieces)},
        {SelfRestoringForm::shName(set.baseName),
         restore::shScript(set.baseName, scriptPieces, expected)}};
    for (const auto& [script, bytes] : scripts) {
      const std::string path = paths::join(folder, script);
      if (!plainFile(files, path) ||
          files.lengthOf(path) != static_cast<std::int64_t>(bytes.size())) {
        continue;
      }
      OpenFile in = OpenFile::open(files, path, OpenMode::kBinaryRead);
      if (in.readAll() == bytes) set.files.push_back(script);
      in.closeQuietly();
    }
    return;
  }
}

// The chain's checksum file: one that lists its first piece first with the digest the first
// piece has. It is the set's, and so is every piece it lists whose bytes have the digest listed
// (a piece that the walk did not reach, past a file of the user's under a piece's name).
void findChainChecksums(FileServices& files, const std::string& folder, EarlierSet& set,
                        const std::unordered_set<std::string>& spared, bool readPieces) {
  for (auto& [name, sums] : checksumFiles(files, folder, set.firstPiece)) {
    if (!set.baseName.empty() && sums.original.name != set.baseName) continue;
    if (!hasDigest(files, paths::join(folder, set.firstPiece), sums.pieces.front().digest)) {
      continue;
    }
    std::unordered_set<std::string> taken;
    for (const std::string& n : set.files) taken.insert(casefold::folded(n));
    for (const integrity::ChecksumEntry& e : sums.pieces) {
      const std::string folded = casefold::folded(e.name);
      if (!chain::isSafeName(e.name) || taken.contains(folded)) continue;
      const std::string path = paths::join(folder, e.name);
      if (!plainFile(files, path)) continue;
      if (spared.contains(folded) || (readPieces && hasDigest(files, path, e.digest))) {
        set.files.push_back(e.name);
        taken.insert(folded);
        ++set.pieces;
      }
    }
    if (set.baseName.empty() && chain::isSafeName(sums.original.name)) {
      set.baseName = sums.original.name;
    }
    set.files.push_back(name);
    return;
  }
}

// True when the file `path` is a recovery file this program wrote for the set whose files are
// `setFiles` (case-folded), its first piece `firstPiece`.
bool isOwnRecoveryFile(FileServices& files, const std::string& path, const std::string& firstPiece,
                       const std::unordered_set<std::string>& setFiles) {
  try {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    OpenFileSource source(file);
    const recovery::ScanResult scan = recovery::scanPackets(source);
    file.closeQuietly();
    bool ours = false, listsFirst = false;
    for (const recovery::ScannedPacket& packet : scan.packets) {
      if (const auto* creator = std::get_if<recovery::CreatorPacket>(&packet.body)) {
        ours = ours || creator->client.starts_with("Created by Tesselon");
      }
      if (const auto* d = std::get_if<recovery::FileDescriptionPacket>(&packet.body)) {
        if (!setFiles.contains(casefold::folded(d->name))) return false;
        listsFirst = listsFirst || d->name == firstPiece;
      }
    }
    return ours && listsFirst;
  } catch (const RuntimeFailure&) {
  } catch (const recovery::Par2Error&) {
  }
  return false;
}

void findRecoveryFiles(FileServices& files, const std::string& folder, EarlierSet& set) {
  std::unordered_set<std::string> setFiles;
  for (const std::string& n : set.files) setFiles.insert(casefold::folded(n));
  for (const std::string& n : set.unread) setFiles.insert(casefold::folded(n));
  for (const std::string& name : files.find(folder, "*.par2", Listing::kFiles)) {
    const std::string path = paths::join(folder, name);
    if (!plainFile(files, path) ||
        !companionName(name, set.baseName, set.firstPiece, Suffix::kRecovery)) {
      continue;
    }
    if (isOwnRecoveryFile(files, path, set.firstPiece, setFiles)) set.files.push_back(name);
  }
}

}  // namespace

std::optional<EarlierSet> findEarlierSet(FileServices& files, const std::string& folder,
                                         const std::string& firstPiece,
                                         const std::unordered_set<std::string>& spared,
                                         bool readPieces) {
  try {
    const std::string path = paths::join(folder, firstPiece);
    if (!plainFile(files, path)) return std::nullopt;
    EarlierSet set;
    set.firstPiece = firstPiece;
    std::string magic;
    {
      OpenFile first = OpenFile::open(files, path, OpenMode::kBinaryRead);
      magic = first.readBytes(std::min<std::int64_t>(3, first.length()));
      first.closeQuietly();
    }
    if (chain::kindOf(magic) == chain::PieceKind::kFirst) {
      followChain(files, folder, set);
      if (!set.files.empty()) findChainChecksums(files, folder, set, spared, readPieces);
    } else {
      findRawSet(files, folder, set, spared, readPieces);
    }
    if (set.files.empty()) {
      // A file under the first piece's name that proves no set: the user's, or a set that
      // cannot be told; the new split replaces that file alone, as ever.
      set.files.push_back(firstPiece);
      set.pieces = 1;
      return set;
    }
    set.proven = true;
    findRecoveryFiles(files, folder, set);
    return set;
  } catch (const RuntimeFailure&) {
    return std::nullopt;
  }
}

std::vector<EarlierSet> findSetsOfScript(FileServices& files, const std::string& folder,
                                         const std::string& script,
                                         const std::string& ownFirstPiece,
                                         const std::unordered_set<std::string>& spared,
                                         bool readPieces) {
  std::vector<EarlierSet> sets;
  try {
    if (!plainFile(files, paths::join(folder, script))) return sets;
    std::unordered_set<std::string> firsts;
    for (auto& [name, sums] : checksumFiles(files, folder, {})) {
      const std::string& base = sums.original.name;
      if (script != SelfRestoringForm::batName(base) && script != SelfRestoringForm::shName(base)) {
        continue;
      }
      const std::string first = sums.pieces.front().name;
      if (!chain::isSafeName(first) || first == ownFirstPiece || firsts.contains(first)) continue;
      firsts.insert(first);
      std::optional<EarlierSet> set = findEarlierSet(files, folder, first, spared, readPieces);
      if (set && set->proven &&
          std::find(set->files.begin(), set->files.end(), script) != set->files.end()) {
        sets.push_back(std::move(*set));
      }
    }
  } catch (const RuntimeFailure&) {
  }
  return sets;
}

std::unordered_set<std::string> filesOfReplacedScripts(FileServices& files,
                                                       const std::string& folder,
                                                       const std::string& baseName,
                                                       const std::string& firstPiece,
                                                       const std::vector<std::string>& setNames) {
  std::unordered_set<std::string> found;
  for (const std::string& script :
       {SelfRestoringForm::batName(baseName), SelfRestoringForm::shName(baseName)}) {
    if (std::find(setNames.begin(), setNames.end(), script) == setNames.end()) continue;
    for (const EarlierSet& set : findSetsOfScript(files, folder, script, firstPiece, {}, false)) {
      for (const std::string& n : set.files) found.insert(casefold::folded(n));
    }
  }
  return found;
}

}  // namespace tesselon
