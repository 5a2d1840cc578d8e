// Checking a chain against its checksum file.
#include "join/chain_checksums.h"

#include "integrity/checksum_file.h"
#include "integrity/file_hashing.h"
#include "platform/failure.h"

namespace chain {
namespace {

// The checksum file's text, read through the file services; a file too large to belong to any
// chain is refused before it is read.
QByteArray readChecksumText(FileServices& files, const QString& path) {
  FileNumber number = files.freeNumber();
  files.open(number, path, OpenMode::kBinaryRead);
  try {
    const qint64 length = files.length(number);
    if (length > integrity::kLargestChecksumFile) {
      throw RuntimeFailure(u"join"_qs, path, u"チェックサムのファイルが大きすぎます。"_qs);
    }
    QByteArray text = files.readBytes(number, length);
    files.close(number);
    return text;
  } catch (...) {
    try {
      files.close(number);
    } catch (const RuntimeFailure&) {
    }
    throw;
  }
}

}  // namespace

QString damagedPieceReason() {
  return u"分割ファイルが壊れています。チェックサムのファイルに書かれた内容と合いません"
         u"（途中で切れた、書き換わった、別のファイルの分割ファイルである、など）。"_qs;
}

std::optional<ChainDigests> chainDigests(FileServices& files, const ChainState& state,
                                         const QStringList& pieceNames) {
  const QString path = state.folder + integrity::checksumFileName(state.baseName);
  if (!files.exists(path)) return std::nullopt;
  const integrity::ChainChecksums sums = integrity::ChainChecksums::fromEntries(
      integrity::parseChecksumText(readChecksumText(files, path), path), path);
  bool same = sums.original.name == state.baseName &&
              sums.pieces.size() == static_cast<size_t>(pieceNames.size());
  for (size_t i = 0; same && i < sums.pieces.size(); ++i) {
    same = sums.pieces[i].name == pieceNames[static_cast<qsizetype>(i)];
  }
  if (!same) {
    throw RuntimeFailure(u"join"_qs, path,
                         u"チェックサムのファイルに書かれた分割ファイルが、つながりをたどって"
                         u"見つかった分割ファイルと合いません。"_qs);
  }
  ChainDigests digests{path, {}};
  for (const integrity::ChecksumEntry& e : sums.pieces) digests.pieces.push_back(e.digest);
  return digests;
}

void checkPiece(FileServices& files, FileNumber number, const QString& piecePath, qint64 length,
                const integrity::Digest& expected) {
  if (integrity::hashOpenFileRange(files, number, 0, length) != expected) {
    throw RuntimeFailure(u"join"_qs, piecePath, damagedPieceReason());
  }
}

void checkPieceFile(FileServices& files, const QString& piecePath, qint64 length,
                    const integrity::Digest& expected) {
  FileNumber number = files.freeNumber();
  files.open(number, piecePath, OpenMode::kBinaryRead);
  try {
    checkPiece(files, number, piecePath, length, expected);
  } catch (...) {
    try {
      files.close(number);
    } catch (const RuntimeFailure&) {
    }
    throw;
  }
  files.close(number);
}

}  // namespace chain
