// The checksum file beside a chain, as the ways of joining check it.
//
// A split writes "NAME.sha256" beside its pieces (NAME the source's base name, the end piece's
// name field): a line for every piece file in chain order, then one for the source. A chain
// followed to its end is checked against it when it is there: the file must list exactly the
// chain's pieces, in the chain's order, and then the base name, and every piece file, header and
// data, must have the digest it lists. Chains without the file (older ones, or split without
// checksums) are joined on their structure alone.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "integrity/sha256.h"
#include "join/chain_reader.h"
#include "platform/file_services.h"

namespace chain {

// The digests a followed chain's pieces must have, in chain order.
struct ChainDigests {
  QString checksumPath;                  // the checksum file they come from
  std::vector<integrity::Digest> pieces;
};

// The checksum file of the chain followed to its end (`state`), whose piece files are named
// `pieceNames` in chain order; nullopt when the folder holds none. Throws RuntimeFailure naming
// the checksum file when it cannot be read or parsed, or when it lists other pieces than the
// chain holds, in another order, or another source name.
std::optional<ChainDigests> chainDigests(FileServices& files, const ChainState& state,
                                         const QStringList& pieceNames);

// Throws RuntimeFailure naming `piecePath` unless the `length` bytes of the open piece `number`
// (its whole file) have the digest `expected`. May run on a copy worker (FileServices::readAt).
void checkPiece(FileServices& files, FileNumber number, const QString& piecePath, qint64 length,
                const integrity::Digest& expected);

// The same for the piece file `piecePath`, opened and closed here.
void checkPieceFile(FileServices& files, const QString& piecePath, qint64 length,
                    const integrity::Digest& expected);

// The reason told for a piece whose bytes are not the ones the split wrote.
QString damagedPieceReason();

}  // namespace chain
