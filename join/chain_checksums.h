// The checksum file beside a chain, as the ways of joining check it.
//
// A split writes a checksum file beside its pieces ("NAME.sha256" as a rule, NAME the source's
// base name; split/checksum_naming.h): a line for every piece file in chain order, then one for
// the source. A chain's file is found without trusting its headers, which may be the damaged
// part, and without trusting any "*.sha256" that happens to stand beside it: a file of the user's,
// another set's or a hostile one must never make a sound chain fail. So:
//  - Only files that list the chain's first piece first speak for it at all (a first piece typed
//    in another letter case counts where the file system opens the same file under both names).
//  - A file that names the chain's pieces in chain order and the source under the end piece's
//    name field is the chain's own: every piece is checked against it, and a piece whose bytes
//    differ is damaged. Of several such files, the one whose digests the pieces have is taken.
//  - A file that lists the first piece but parts ways with the chain is the chain's own only
//    when it vouches for some of the chain's bytes: a piece the walk took has the digest listed
//    for its name, or the piece listed after the first differing one (the one its header was
//    to name) stands intact beside it. The first piece whose bytes differ is then named as the
//    damaged one. A file that vouches for none of the chain's bytes is another set's: the chain
//    is joined on its structure alone, as chains without a checksum file (older ones, or split
//    without checksums) are.
// The names such files list are also what settles a name field that reads two ways
// (ChainReader::setExpectedNames).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "integrity/checksum_file.h"
#include "join/chain_reader.h"
#include "platform/file_services.h"
#include "platform/open_file.h"

namespace tesselon {

namespace chain {

// A checksum file found for a chain.
struct ChainChecksumFile {
  std::string path;
  integrity::ChainChecksums sums;
};

// Every checksum file in `folder` that lists the first piece `firstPiece` first, as
// followAndCheck takes them: files that cannot be read or parsed are passed over.
std::vector<ChainChecksumFile> checksumFilesListing(FileServices& files, const std::string& folder,
                                                    const std::string& firstPiece);

// A piece file as the walk along a chain met it.
struct FollowedPiece {
  std::string path;
  std::int64_t length = 0;      // the whole file's
  std::int64_t dataOffset = 0;  // where its data begins (its header's length)
  std::int64_t dataBytes = 0;   // what it contributes
  OpenFile file;                // the piece as the walk read it, when the walk kept it open
};

// The file to read `piece`'s data from once the walk is over: the one the walk kept open (taken
// out of `piece`), else the piece opened again by its name. Throws RuntimeFailure naming the
// piece when it cannot be opened, or when its length is no longer the one the walk met: a piece
// that changed since is not the piece it was.
OpenFile takePieceFile(FileServices& files, FollowedPiece& piece);

// Whether a walk keeps the pieces open for the caller to copy from them (as many as leave room
// for the caller's other files), or closes each after its header.
enum class KeepPieces { kNo, kYes };

// Asked when a walk stopped where a checksum file could tell whether a piece before the stop is
// damaged: true to return the stop as it is, without reading those pieces (a repair that follows
// proves them).
using BlameLater = std::function<bool()>;

// A chain followed and looked up in its checksum file.
struct CheckedChain {
  ChainEnd end = ChainEnd::kMissing;
  std::vector<FollowedPiece> pieces;  // in chain order, as far as the walk got
  // With a checksum file: the file, and the digest each piece must have.
  std::string checksumPath;
  std::optional<std::vector<integrity::Digest>> digests;
  // A stopped walk whose pieces were not looked at for damage, where a checksum file could
  // have told (BlameLater).
  bool blameLeft = false;
};

// Follows the chain that begins with `firstPiece` with `reader` (headers only; see
// ChainReader::follow) and finds its checksum file, as this file's opening comment says; the
// names that the checksum files listing the first piece hold are handed to the reader first.
// A walk that stopped throws RuntimeFailure naming the damaged piece where a checksum file shows
// one, and returns the stop otherwise. A complete chain throws naming the damaged piece where a
// file that parts ways with it shows one; with a file of its own, the result holds the digest
// each piece must have (the pieces are checked against them as they are read). The pieces are
// not read beyond their headers unless something differs. With KeepPieces::kYes the pieces stay
// open in the result (FollowedPiece::file), so that the data is read from the very files whose
// headers were read, and not opened a second time.
CheckedChain followAndCheck(FileServices& files, ChainReader& reader, const std::string& firstPiece,
                            const std::vector<std::string>& reserved = {},
                            KeepPieces keep = KeepPieces::kNo, const BlameLater& blameLater = {});

// Throws RuntimeFailure naming `piecePath` unless the `length` bytes of the open piece `number`
// (its whole file) have the digest `expected`. May run on a copy worker (FileServices::readAt).
void checkPiece(FileServices& files, FileNumber number, const std::string& piecePath,
                std::int64_t length, const integrity::Digest& expected);

// The same, handing every byte read to `hear` (its offset in the piece, the bytes) as well: one
// read of the piece for its check and whatever else needs its bytes.
void checkPieceHearing(
    FileServices& files, FileNumber number, const std::string& piecePath, std::int64_t length,
    const integrity::Digest& expected,
    const std::function<void(std::int64_t at, std::span<const std::byte>)>& hear);

// The same for the piece file `piecePath`, opened and closed here.
void checkPieceFile(FileServices& files, const std::string& piecePath, std::int64_t length,
                    const integrity::Digest& expected);

// Reads every piece of `chain` (followed to its end, with a checksum file) and checks it as
// checkPieceFile does (from the file the walk kept open, where it did), in chain order; `progress`
// hears the bytes read so far of all.
void checkPieces(FileServices& files, const CheckedChain& chain,
                 const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

// The reason told for a piece whose bytes are not the ones the split wrote.
std::string damagedPieceReason();

}  // namespace chain

}  // namespace tesselon
