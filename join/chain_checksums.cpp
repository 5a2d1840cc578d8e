// Finding a chain's checksum file and checking the chain against it.
#include "join/chain_checksums.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "integrity/file_hashing.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {
namespace {

RuntimeFailure damaged(const std::string& piecePath) {
  return RuntimeFailure("join", piecePath, damagedPieceReason(), FailureKind::kDamagedPiece);
}

integrity::Digest digestOfPath(FileServices& files, const std::string& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  integrity::Digest d = integrity::hashOpenFileRange(files, file.number(), 0, file.length());
  file.close();
  return d;
}

// The digests of the pieces a walk took, each taken once and only when a decision needs it:
// pieces may be large, and each is hashed once more while it is copied. Where the file services
// read on several threads, the pieces kept open after the one asked for are hashed beside it, a
// thread each, up to kMostAhead bytes of them: a decision that needs one digest mostly needs the
// next ones (a stopped walk's pieces are all looked at when none is damaged).
class PieceDigests {
 public:
  PieceDigests(FileServices& files, const std::vector<FollowedPiece>& pieces)
      : files_(files), pieces_(pieces), digests_(pieces.size()), failures_(pieces.size()) {}

  const integrity::Digest& of(size_t i) {
    if (!digests_[i] && !failures_[i]) hashFrom(i);
    if (failures_[i]) std::rethrow_exception(failures_[i]);
    return *digests_[i];
  }

 private:
  static constexpr std::int64_t kMostAhead = std::int64_t{256} << 20;
  static constexpr size_t kMostThreads = 16;

  void hashOne(size_t i) {
    const FollowedPiece& p = pieces_[i];
    try {
      digests_[i] = p.file.isOpen()
                        ? integrity::hashOpenFileRange(files_, p.file.number(), 0, p.length)
                        : digestOfPath(files_, p.path);
    } catch (...) {
      failures_[i] = std::current_exception();
    }
  }

  void hashFrom(size_t i) {
    std::vector<size_t> ahead;
    if (files_.concurrentCopies() > 1 && pieces_[i].file.isOpen()) {
      const size_t most = std::min<size_t>(kMostThreads, std::thread::hardware_concurrency());
      std::int64_t bytes = 0;
      for (size_t j = i + 1; j < pieces_.size() && ahead.size() + 1 < most; ++j) {
        const FollowedPiece& p = pieces_[j];
        if (digests_[j] || failures_[j] || !p.file.isOpen() || bytes + p.length > kMostAhead) {
          break;
        }
        bytes += p.length;
        ahead.push_back(j);
      }
    }
    // Only reads at an offset of files kept open run on the other threads (FileServices::readAt).
    std::vector<std::thread> workers;
    for (size_t j : ahead) {
      try {
        workers.emplace_back([this, j] { hashOne(j); });
      } catch (const std::system_error&) {
        break;  // no more threads: the rest are hashed when asked for
      }
    }
    hashOne(i);
    for (std::thread& worker : workers) worker.join();
  }

  FileServices& files_;
  const std::vector<FollowedPiece>& pieces_;
  std::vector<std::optional<integrity::Digest>> digests_;
  std::vector<std::exception_ptr> failures_;
};

// True when `file` lists the first piece `firstPath` first: under the name it was given, or
// under the spelling the split wrote where the file system ignores letter case and opens the
// same file under both (FILE_0001.TSL typed for file_0001.tsl on FAT32 or exFAT).
bool listsFirst(FileServices& files, const std::string& folder, const ChainChecksumFile& file,
                const std::string& firstPath) {
  const std::string listed = file.sums.pieces.front().name;
  const std::string given = paths::nameOf(firstPath);
  if (listed == given) return true;
  if (!casefold::sameIgnoringCase(listed, given)) return false;
  const std::string listedPath = folder + listed;
  if (!files.exists(listedPath)) return false;
  if (files.sameFile(listedPath, firstPath)) return true;
  // Some file systems that ignore case (exFAT through FUSE) give each spelling an identity of
  // its own: the name as it stands in the folder's listing tells there.
  const std::vector<std::string> names =
      files.find(folder, "*", listed.starts_with('.') ? Listing::kHiddenFiles : Listing::kFiles);
  const auto listing = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return !listing(given) && listing(listed);
}

// The name on the first line of the checksum file `path`, read from its start alone; empty when
// that start holds no line of a checksum file. A file of the user's that is no checksum file, or
// a large one of another set's, is so passed over without being read whole.
std::optional<std::string> firstListedName(FileServices& files, const std::string& path) {
  constexpr std::int64_t kStart = 64 * 1024;
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::int64_t length = file.length();
  std::string start = file.readBytes(std::min(length, kStart));
  file.close();
  if (length > kStart) {
    const std::size_t end = start.rfind('\n');
    if (end == std::string::npos) return std::nullopt;
    start.resize(end + 1);
  }
  return integrity::parseChecksumText(start, path).front().name;
}

// Every checksum file in `folder` that lists the first piece first. Files that cannot be read
// or parsed are passed over: they speak for no chain.
std::vector<ChainChecksumFile> candidatesFor(FileServices& files, const std::string& folder,
                                             const std::string& firstPath) {
  std::vector<ChainChecksumFile> found;
  const std::string given = paths::nameOf(firstPath);
  for (const std::string& name : files.find(folder, "*.sha256", Listing::kFiles)) {
    try {
      const std::optional<std::string> first = firstListedName(files, folder + name);
      if (!first || !casefold::sameIgnoringCase(*first, given)) continue;
      ChainChecksumFile f{folder + name, integrity::readChainChecksums(files, folder + name)};
      if (listsFirst(files, folder, f, firstPath)) found.push_back(std::move(f));
    } catch (const RuntimeFailure&) {
      // Not a checksum file of a chain, or not readable.
    }
  }
  return found;
}

// The name of piece `i` as `file` would list it (the first piece as listsFirst matched it).
std::string listedNameOf(const ChainChecksumFile& file, const std::vector<FollowedPiece>& pieces,
                         size_t i) {
  return i == 0 ? file.sums.pieces.front().name : paths::nameOf(pieces[i].path);
}

// True when `file` names the complete chain `pieces` in chain order and its source under the
// end piece's name field `baseName`: the chain's own file.
bool namesChain(const ChainChecksumFile& file, const std::vector<FollowedPiece>& pieces,
                const std::string& baseName) {
  const std::vector<integrity::ChecksumEntry>& listed = file.sums.pieces;
  if (file.sums.original.name != baseName || listed.size() != pieces.size())
    return false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (listed[i].name != listedNameOf(file, pieces, i)) return false;
  }
  return true;
}

// Of the files that all name the chain, the one whose digests the pieces have; only pieces on
// which the files disagree are read. Throws naming the piece whose bytes none of them lists.
const ChainChecksumFile& chooseAmong(std::vector<const ChainChecksumFile*> files,
                                     const std::vector<FollowedPiece>& pieces,
                                     PieceDigests& digests) {
  for (size_t i = 0; files.size() > 1 && i < pieces.size(); ++i) {
    const integrity::Digest& first = files.front()->sums.pieces[i].digest;
    if (std::all_of(files.begin(), files.end(), [&](const ChainChecksumFile* f) {
          return f->sums.pieces[i].digest == first;
        })) {
      continue;
    }
    std::vector<const ChainChecksumFile*> kept;
    for (const ChainChecksumFile* f : files) {
      if (f->sums.pieces[i].digest == digests.of(i)) kept.push_back(f);
    }
    if (kept.empty()) throw damaged(pieces[i].path);
    files = std::move(kept);
  }
  return *files.front();
}

// True when an ordinary file with data stands under `path` (no link, folder or pipe) and has
// the digest `expected`.
bool standsIntact(FileServices& files, const std::string& path, const integrity::Digest& expected) {
  try {
    return !files.isLink(path) && files.exists(path) && !files.isFolder(path) &&
           files.lengthOf(path) > 0 && digestOfPath(files, path) == expected;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

// For a file that lists the first piece but does not name the chain `pieces` (the walk's
// pieces, complete or not): throws naming the first piece whose bytes differ from the line for
// its name, when the file vouches for the chain (this file's opening comment says when).
void blameByFile(FileServices& files, const std::string& folder, const ChainChecksumFile& file,
                 const std::vector<FollowedPiece>& pieces, PieceDigests& digests) {
  const std::vector<integrity::ChecksumEntry>& listed = file.sums.pieces;
  std::unordered_map<std::string, size_t> position;
  for (size_t i = 0; i < listed.size(); ++i) {
    position.insert_or_assign(listed[i].name, i);
  }
  std::unordered_set<std::string> walked;
  for (size_t i = 0; i < pieces.size(); ++i) walked.insert(listedNameOf(file, pieces, i));
  std::optional<size_t> suspect;
  bool vouched = false;
  for (size_t i = 0; i < pieces.size() && !(suspect && vouched); ++i) {
    const auto found = position.find(listedNameOf(file, pieces, i));
    if (found == position.end()) continue;
    const size_t at = found->second;
    if (digests.of(i) == listed[at].digest) {
      vouched = true;
      continue;
    }
    if (suspect) continue;
    suspect = i;
    // The piece the list has next is the one this piece's header was to name: standing intact
    // where the walk did not go, it shows the list to be this chain's.
    if (at + 1 < listed.size() && !walked.contains(listed[at + 1].name)) {
      vouched = standsIntact(files, folder + listed[at + 1].name,
                             listed[at + 1].digest);
    }
  }
  if (suspect && vouched) throw damaged(pieces[*suspect].path);
}

}  // namespace

std::vector<ChainChecksumFile> checksumFilesListing(FileServices& files, const std::string& folder,
                                                    const std::string& firstPiece) {
  return candidatesFor(files, paths::join(folder, {}), firstPiece);
}

OpenFile takePieceFile(FileServices& files, FollowedPiece& piece) {
  OpenFile file = piece.file.isOpen() ? std::move(piece.file)
                                      : OpenFile::open(files, piece.path, OpenMode::kBinaryRead);
  if (file.length() != piece.length) {
    throw RuntimeFailure("join", piece.path, words::text("The piece changed while it was joined."));
  }
  return file;
}

CheckedChain followAndCheck(FileServices& files, ChainReader& reader, const std::string& firstPiece,
                            const std::vector<std::string>& reserved, KeepPieces keep,
                            const BlameLater& blameLater) {
  // The files that may speak for the chain are found before the walk: their names settle a name
  // field that reads two ways.
  const std::string folder = paths::folderOf(firstPiece);
  const std::vector<ChainChecksumFile> candidates = candidatesFor(files, folder, firstPiece);
  std::set<std::string> expected;
  for (const ChainChecksumFile& c : candidates) {
    for (const auto& name : c.sums.names()) expected.insert(name);
  }
  reader.setExpectedNames(std::move(expected));

  // Room kept free for what the caller opens besides the pieces: its output, the checksum file,
  // pieces opened again where they could not stay open.
  constexpr std::int64_t kRoomForOthers = 64;
  CheckedChain chain;
  chain.end = reader.follow(
      firstPiece,
      [&](const ChainPiece& piece) {
        chain.pieces.push_back(
            {piece.path, piece.length, piece.header.headerBytes, piece.dataBytes, {}});
        if (keep == KeepPieces::kNo || files.filesLeftToOpen() <= kRoomForOthers) {
          return ChainReader::AfterTake::kClose;
        }
        chain.pieces.back().file = OpenFile(files, piece.number);
        return ChainReader::AfterTake::kKeepOpen;
      },
      reserved);
  if (chain.pieces.empty() || candidates.empty()) return chain;
  if (chain.end != ChainEnd::kComplete && blameLater && blameLater()) {
    chain.blameLeft = true;
    return chain;
  }
  PieceDigests digests(files, chain.pieces);
  if (chain.end == ChainEnd::kComplete) {
    std::vector<const ChainChecksumFile*> own;
    for (const ChainChecksumFile& c : candidates) {
      if (namesChain(c, chain.pieces, reader.state().baseName)) own.push_back(&c);
    }
    if (!own.empty()) {
      const ChainChecksumFile& file = chooseAmong(std::move(own), chain.pieces, digests);
      chain.checksumPath = file.path;
      chain.digests.emplace();
      for (const integrity::ChecksumEntry& e : file.sums.pieces) chain.digests->push_back(e.digest);
      return chain;
    }
  }
  // The damage may lie before the piece where it showed (a first piece cut short shows at the
  // second, a damaged header at the piece it names); the piece a stopped walk stands at is named
  // by the stop itself.
  for (const ChainChecksumFile& c : candidates)
    blameByFile(files, folder, c, chain.pieces, digests);
  return chain;
}

std::string damagedPieceReason() {
  return words::text(
      "The piece is damaged: it does not match its checksum file (it was cut short or changed, "
      "or it is a piece of another file).");
}

void checkPiece(FileServices& files, FileNumber number, const std::string& piecePath,
                std::int64_t length, const integrity::Digest& expected) {
  if (integrity::hashOpenFileRange(files, number, 0, length) != expected) throw damaged(piecePath);
}

void checkPieceHearing(
    FileServices& files, FileNumber number, const std::string& piecePath, std::int64_t length,
    const integrity::Digest& expected,
    const std::function<void(std::int64_t at, std::span<const std::byte>)>& hear) {
  integrity::Sha256 hasher;
  integrity::readOpenFileRange(files, number, 0, length,
                               [&](std::int64_t at, std::span<const std::byte> bytes) {
                                 hasher.update(bytes.data(), bytes.size());
                                 hear(at, bytes);
                               });
  if (hasher.finish() != expected) throw damaged(piecePath);
}

void checkPieceFile(FileServices& files, const std::string& piecePath, std::int64_t length,
                    const integrity::Digest& expected) {
  OpenFile file = OpenFile::open(files, piecePath, OpenMode::kBinaryRead);
  checkPiece(files, file.number(), piecePath, length, expected);
  file.close();
}

void checkPieces(FileServices& files, const CheckedChain& chain,
                 const std::function<void(std::int64_t done, std::int64_t total)>& progress) {
  std::int64_t total = 0, done = 0;
  for (const FollowedPiece& p : chain.pieces) total += p.length;
  for (size_t i = 0; i < chain.pieces.size(); ++i) {
    const FollowedPiece& p = chain.pieces[i];
    if (p.file.isOpen()) {
      checkPiece(files, p.file.number(), p.path, p.length, (*chain.digests)[i]);
    } else {
      checkPieceFile(files, p.path, p.length, (*chain.digests)[i]);
    }
    done += p.length;
    if (progress) progress(done, total);
  }
}

}  // namespace chain

}  // namespace tesselon
