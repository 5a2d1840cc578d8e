// Finding a chain's checksum file and checking the chain against it.
#include "join/chain_checksums.h"

#include "integrity/file_hashing.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

QString notThisChainReason() {
  return u"チェックサムのファイルに書かれた分割ファイルが、つながりをたどって見つかった"
         u"分割ファイルと合いません。"_s;
}

// The checksum file's text, read through the file services; a file too large to belong to any
// chain is refused before it is read.
QByteArray readChecksumText(FileServices& files, const QString& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const qint64 length = file.length();
  if (length > integrity::kLargestChecksumFile) {
    throw RuntimeFailure(u"join"_s, path, u"チェックサムのファイルが大きすぎます。"_s);
  }
  QByteArray text = file.readBytes(length);
  file.close();
  return text;
}

ChainChecksumFile readChainChecksums(FileServices& files, const QString& path) {
  return ChainChecksumFile{
      path, integrity::ChainChecksums::fromEntries(
                integrity::parseChecksumText(readChecksumText(files, path), path), path)};
}

integrity::Digest digestOfFile(FileServices& files, const FollowedPiece& piece) {
  OpenFile file = OpenFile::open(files, piece.path, OpenMode::kBinaryRead);
  integrity::Digest d = integrity::hashOpenFileRange(files, file.number(), 0, file.length());
  file.close();
  return d;
}

RuntimeFailure damaged(const QString& piecePath) {
  return RuntimeFailure(u"join"_s, piecePath, damagedPieceReason(), FailureKind::kDamagedPiece);
}

}  // namespace

OpenFile takePieceFile(FileServices& files, FollowedPiece& piece) {
  OpenFile file = piece.file.isOpen() ? std::move(piece.file)
                                      : OpenFile::open(files, piece.path, OpenMode::kBinaryRead);
  if (file.length() != piece.length) {
    throw RuntimeFailure(u"join"_s, piece.path, u"結合中に分割ファイルが変わりました。"_s);
  }
  return file;
}

CheckedChain followAndCheck(FileServices& files, ChainReader& reader, const QString& firstPiece,
                            const QStringList& reserved, KeepPieces keep) {
  // Room kept free for what the caller opens besides the pieces: its output, the checksum file,
  // pieces opened again where they could not stay open.
  constexpr qint64 kRoomForOthers = 64;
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
  const ChainState& state = reader.state();
  if (chain.end != ChainEnd::kComplete) {
    // The damage may lie before the piece where it showed (a first piece cut short shows at the
    // second, a damaged header at the piece it names); the piece the walk stopped at is named by
    // the stop itself.
    if (chain.pieces.empty()) return chain;
    if (std::optional<ChainChecksumFile> file =
            findChainChecksums(files, state.folder, chain.pieces.front(), {})) {
      blameStoppedChain(files, *file, chain.pieces);
    }
    return chain;
  }
  if (std::optional<ChainChecksumFile> file =
          findChainChecksums(files, state.folder, chain.pieces.front(), state.baseName)) {
    chain.checksumPath = file->path;
    chain.digests = expectedDigests(files, *file, chain.pieces, state.baseName);
  }
  return chain;
}

QString damagedPieceReason() {
  return u"分割ファイルが壊れています。チェックサムのファイルに書かれた内容と合いません"
         u"（途中で切れた、書き換わった、別のファイルの分割ファイルである、など）。"_s;
}

std::optional<ChainChecksumFile> findChainChecksums(FileServices& files, const QString& folder,
                                                    const FollowedPiece& first,
                                                    const QString& baseName) {
  const QString firstName = paths::nameOf(first.path);
  const QString named =
      baseName.isEmpty() ? QString() : folder + integrity::checksumFileName(baseName);
  std::vector<ChainChecksumFile> candidates;
  if (!named.isEmpty() && files.exists(named)) {
    // The file named after the chain's source must speak of this chain: one that does not list
    // its first piece first (a damaged line taken for a comment, say) refuses the chain.
    ChainChecksumFile f = readChainChecksums(files, named);
    if (f.sums.pieces.empty() || f.sums.pieces.front().name != firstName) {
      throw RuntimeFailure(u"join"_s, named, notThisChainReason(), FailureKind::kBrokenChain);
    }
    candidates.push_back(std::move(f));
  }
  for (const QString& name : files.find(folder, u"*.sha256"_s, Listing::kFiles)) {
    if (folder + name == named) continue;
    try {
      ChainChecksumFile f = readChainChecksums(files, folder + name);
      if (!f.sums.pieces.empty() && f.sums.pieces.front().name == firstName) {
        candidates.push_back(std::move(f));
      }
    } catch (const RuntimeFailure&) {
      // Not a checksum file of ours, or not readable: it speaks for no chain.
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Only where several files could be this chain's is the first piece read to choose: pieces
  // may be large, and each is hashed once more while it is copied.
  if (candidates.size() > 1) {
    const integrity::Digest firstDigest = digestOfFile(files, first);
    for (ChainChecksumFile& c : candidates) {
      if (c.sums.pieces.front().digest == firstDigest) return std::move(c);
    }
  }
  // The first one is the one named after the end piece where there is such a file.
  return std::move(candidates.front());
}

std::vector<integrity::Digest> expectedDigests(FileServices& files, const ChainChecksumFile& file,
                                               const std::vector<FollowedPiece>& pieces,
                                               const QString& baseName) {
  const std::vector<integrity::ChecksumEntry>& listed = file.sums.pieces;
  bool same = file.sums.original.name == baseName && listed.size() == pieces.size();
  for (size_t i = 0; same && i < pieces.size(); ++i)
    same = listed[i].name == paths::nameOf(pieces[i].path);
  if (!same) {
    const RuntimeFailure notThisChain(u"join"_s, file.path, notThisChainReason(),
                                      FailureKind::kBrokenChain);
    // A file that names another source and disagrees with the first piece too is the odd one:
    // another split's checksum file under this name.
    if (file.sums.original.name != baseName && !pieces.empty() && !listed.empty() &&
        digestOfFile(files, pieces.front()) != listed.front().digest) {
      throw notThisChain;
    }
    // Otherwise the damaged piece is the first whose bytes differ from its line, where the
    // names agree; a piece's header names the next, so a damaged header shows in its own digest.
    blameStoppedChain(files, file, pieces);
    throw notThisChain;
  }
  std::vector<integrity::Digest> digests;
  for (const integrity::ChecksumEntry& e : listed) digests.push_back(e.digest);
  return digests;
}

void blameStoppedChain(FileServices& files, const ChainChecksumFile& file,
                       const std::vector<FollowedPiece>& pieces) {
  const std::vector<integrity::ChecksumEntry>& listed = file.sums.pieces;
  for (size_t i = 0; i < pieces.size() && i < listed.size(); ++i) {
    if (listed[i].name != paths::nameOf(pieces[i].path)) return;  // parted ways: the list decides
    if (!files.exists(pieces[i].path)) return;
    if (digestOfFile(files, pieces[i]) != listed[i].digest) throw damaged(pieces[i].path);
  }
}

void checkPiece(FileServices& files, FileNumber number, const QString& piecePath, qint64 length,
                const integrity::Digest& expected) {
  if (integrity::hashOpenFileRange(files, number, 0, length) != expected) throw damaged(piecePath);
}

void checkPieceFile(FileServices& files, const QString& piecePath, qint64 length,
                    const integrity::Digest& expected) {
  OpenFile file = OpenFile::open(files, piecePath, OpenMode::kBinaryRead);
  checkPiece(files, file.number(), piecePath, length, expected);
  file.close();
}

void checkPieces(FileServices& files, const CheckedChain& chain,
                 const std::function<void(qint64 done, qint64 total)>& progress) {
  qint64 total = 0, done = 0;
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
