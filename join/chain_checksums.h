// The checksum file beside a chain, as the ways of joining check it.
//
// A split writes "NAME.sha256" beside its pieces (NAME the source's base name): a line for every
// piece file in chain order, then one for the source. The file of a chain is found without
// trusting the chain's headers, which may be the damaged part: among NAME.sha256 for the end
// piece's name field and every other "*.sha256" in the folder that lists the first piece first,
// the one whose first line has the first piece's digest (else the one named after the end
// piece, else any that lists the first piece). A chain is then checked piece by piece against it:
// the first piece whose bytes differ from its line is the damaged one and is named; a chain whose
// pieces are all sound and still differ from the list names the checksum file. Chains without a
// file (older ones, or split without checksums) are joined on their structure alone.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "integrity/checksum_file.h"
#include "join/chain_reader.h"
#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

namespace chain {

// A checksum file found for a chain.
struct ChainChecksumFile {
  QString path;
  integrity::ChainChecksums sums;
};

// A piece file as the walk along a chain met it.
struct FollowedPiece {
  QString path;
  qint64 length = 0;      // the whole file's
  qint64 dataOffset = 0;  // where its data begins (its header's length)
  qint64 dataBytes = 0;   // what it contributes
  OpenFile file;          // the piece as the walk read it, when the walk kept it open
};

// The file to read `piece`'s data from once the walk is over: the one the walk kept open (taken
// out of `piece`), else the piece opened again by its name. Throws RuntimeFailure naming the
// piece when it cannot be opened, or when its length is no longer the one the walk met: a piece
// that changed since is not the piece it was.
OpenFile takePieceFile(FileServices& files, FollowedPiece& piece);

// Whether a walk keeps the pieces open for the caller to copy from them (as many as leave room
// for the caller's other files), or closes each after its header.
enum class KeepPieces { kNo, kYes };

// A chain followed and looked up in its checksum file.
struct CheckedChain {
  ChainEnd end = ChainEnd::kMissing;
  std::vector<FollowedPiece> pieces;  // in chain order, as far as the walk got
  // With a checksum file: the file, and the digest each piece must have.
  QString checksumPath;
  std::optional<std::vector<integrity::Digest>> digests;
};

// Follows the chain that begins with `firstPiece` with `reader` (headers only; see
// ChainReader::follow) and finds its checksum file. A walk that stopped throws RuntimeFailure
// naming the damaged piece where the checksum file shows one (blameStoppedChain), and returns
// the stop otherwise; a complete chain that does not fit its checksum file throws as
// expectedDigests says. The pieces are not read beyond their headers unless something differs.
// With KeepPieces::kYes the pieces stay open in the result (FollowedPiece::file), so that the
// data is read from the very files whose headers were read, and not opened a second time.
CheckedChain followAndCheck(FileServices& files, ChainReader& reader, const QString& firstPiece,
                            const QStringList& reserved = {}, KeepPieces keep = KeepPieces::kNo);

// The checksum file of the chain whose first piece is `first` (a file of `folder`, which ends
// with the separator), `baseName` the end piece's name field where the walk got that far (empty
// otherwise); nullopt when none lists the first piece. Throws RuntimeFailure naming the file
// when "baseName.sha256" cannot be read or parsed (other files that do not parse are passed
// over: they belong to no chain of ours).
std::optional<ChainChecksumFile> findChainChecksums(FileServices& files, const QString& folder,
                                                    const FollowedPiece& first,
                                                    const QString& baseName);

// For a chain followed to its end (`pieces` in chain order, `baseName` the end piece's name
// field): the digest each piece must have. Throws RuntimeFailure naming the first damaged piece
// when the chain and the file part ways, and naming the checksum file when the pieces are sound
// and the list still differs (another number of pieces, another source name).
std::vector<integrity::Digest> expectedDigests(FileServices& files, const ChainChecksumFile& file,
                                               const std::vector<FollowedPiece>& pieces,
                                               const QString& baseName);

// For a chain whose walk stopped (`pieces` the ones it took before the stop): throws
// RuntimeFailure naming the first of them whose bytes differ from the line at its place in the
// file, so that the damaged piece is named rather than the one where the damage showed; returns
// when none differs (the stop then names the right piece itself).
void blameStoppedChain(FileServices& files, const ChainChecksumFile& file,
                       const std::vector<FollowedPiece>& pieces);

// Throws RuntimeFailure naming `piecePath` unless the `length` bytes of the open piece `number`
// (its whole file) have the digest `expected`. May run on a copy worker (FileServices::readAt).
void checkPiece(FileServices& files, FileNumber number, const QString& piecePath, qint64 length,
                const integrity::Digest& expected);

// The same for the piece file `piecePath`, opened and closed here.
void checkPieceFile(FileServices& files, const QString& piecePath, qint64 length,
                    const integrity::Digest& expected);

// Reads every piece of `chain` (followed to its end, with a checksum file) and checks it as
// checkPieceFile does (from the file the walk kept open, where it did), in chain order; `progress`
// hears the bytes read so far of all.
void checkPieces(FileServices& files, const CheckedChain& chain,
                 const std::function<void(qint64 done, qint64 total)>& progress = {});

// The reason told for a piece whose bytes are not the ones the split wrote.
QString damagedPieceReason();

}  // namespace chain

}  // namespace tesselon
