// A self-restoring set found and laid out from its checksum file.
#include "join/raw_set.h"

#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/checksum_file.h"
#include "integrity/file_hashing.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

// Open files left for what the caller opens besides the pieces, as the chain's walk leaves.
constexpr std::int64_t kRoomForOthers = 64;

// The checksum file at `path` as a raw set's: nothing when it does not parse as a set's, or its
// first piece stands in the folder as a chain's first piece (that is a chain's checksum file).
std::optional<integrity::ChainChecksums> rawSetSums(FileServices& files, const std::string& folder,
                                                    const std::string& path) {
  std::optional<integrity::ChainChecksums> sums;
  try {
    sums = integrity::readChainChecksums(files, path);
  } catch (const RuntimeFailure&) {
    return std::nullopt;  // not a set's checksum file: it names no set
  }
  const std::string first = sums->pieces.front().name;
  if (isChainFirstPiece(files, paths::join(folder, first))) return std::nullopt;
  return sums;
}

// True when `path` ends with `suffix` in any letter case.
bool endsWith(const std::string& path, std::string_view suffix) {
  return casefold::folded(path).ends_with(casefold::folded(suffix));
}

// The layout of the set that `sums` (read from `sumsPath`) lists, its pieces in `folder`.
RawSet layOut(FileServices& files, const std::string& folder, const std::string& sumsPath,
              const integrity::ChainChecksums& sums, KeepPieces keep) {
  for (const integrity::ChecksumEntry& e : sums.entries()) {
    const std::string name = e.name;
    if (std::optional<std::string> why = nameRefusal(name)) {
      throw RuntimeFailure("join", sumsPath,
                           words::text("The checksum file holds a name that cannot be used, "
                                       "\"%1\". %2")
                               .arg(shownName(name), *why),
                           FailureKind::kBrokenChain);
    }
  }
  RawSet set;
  ChainState& s = set.state;
  s.folder = folder;
  s.baseName = sums.original.name;
  set.layout.checksumPath = sumsPath;
  set.layout.digests.emplace();
  set.layout.end = ChainEnd::kComplete;
  for (const integrity::ChecksumEntry& e : sums.pieces) {
    const std::string path = paths::join(folder, e.name);
    s.piecePath = path;
    // A link could lead the rebuild to a file from elsewhere: only plain files are pieces.
    if (files.isLink(path) || !files.isFile(path)) {
      set.layout.end = ChainEnd::kMissing;
      break;
    }
    FollowedPiece piece;
    piece.path = path;
    if (keep == KeepPieces::kYes && files.filesLeftToOpen() > kRoomForOthers) {
      piece.file = OpenFile::open(files, path, OpenMode::kBinaryRead);
      piece.length = piece.file.length();
    } else {
      piece.length = files.lengthOf(path);
    }
    piece.dataBytes = piece.length;
    if (s.pieces == 0) s.firstLength = s.dataSize = piece.length;
    s.pieceLength = piece.length;
    ++s.pieces;
    s.totalBytes += piece.length;
    set.layout.digests->push_back(e.digest);
    set.layout.pieces.push_back(std::move(piece));
  }
  return set;
}

}  // namespace

bool isChainFirstPiece(FileServices& files, const std::string& path) {
  if (files.isLink(path) || !files.isFile(path)) return false;
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::optional<PieceHeader> header = readHeader(files, file.number(), file.length());
  return header && header->kind == PieceKind::kFirst;
}

std::optional<RawSet> findRawSet(FileServices& files, const std::string& path, KeepPieces keep) {
  const std::string folder = paths::folderOf(path);
  const std::string name = paths::nameOf(path);
  if (endsWith(name, ".sha256")) {
    if (std::optional<integrity::ChainChecksums> sums = rawSetSums(files, folder, path)) {
      return layOut(files, folder, path, *sums, keep);
    }
    return std::nullopt;
  }
  // A restore script names its original; a raw piece is listed first.
  std::string original;
  if (endsWith(name, ".sh") || endsWith(name, ".bat")) {
    original = name.substr(0, name.rfind('.'));
  } else if (!files.exists(path) || isChainFirstPiece(files, path)) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, integrity::ChainChecksums>> naming;
  for (const std::string& candidate : files.find(folder, "*.sha256", Listing::kFiles)) {
    const std::string sumsPath = folder + candidate;
    std::optional<integrity::ChainChecksums> sums = rawSetSums(files, folder, sumsPath);
    if (!sums) continue;
    const bool names = original.empty() ? sums->pieces.front().name == name
                                        : sums->original.name == original;
    if (names) naming.emplace_back(sumsPath, std::move(*sums));
  }
  if (naming.empty()) return std::nullopt;
  // Of several files that name the set (another set's, a user's), the one whose digest the first
  // piece has speaks for it.
  auto chosen = naming.begin();
  if (naming.size() > 1) {
    const std::string firstPath =
        paths::join(folder, naming.front().second.pieces.front().name);
    std::optional<integrity::Digest> first;
    try {
      OpenFile file = OpenFile::open(files, firstPath, OpenMode::kBinaryRead);
      first = integrity::hashOpenFileRange(files, file.number(), 0, file.length());
    } catch (const RuntimeFailure&) {
      // A first piece that cannot be read settles nothing: the first file found is taken.
    }
    for (auto it = naming.begin(); first && it != naming.end(); ++it) {
      if (it->second.pieces.front().digest == *first &&
          it->second.pieces.front().name == naming.front().second.pieces.front().name) {
        chosen = it;
        break;
      }
    }
  }
  return layOut(files, folder, chosen->first, chosen->second, keep);
}

}  // namespace chain

}  // namespace tesselon
