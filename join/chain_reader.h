// Following a chain of pieces from its first piece to its end piece.
//
// The chain is followed by the names in the headers alone, within the first piece's folder.
// Every first and middle piece contributes exactly the first piece's data size (the first
// piece's length less its own header), read right after its own header; the end piece
// contributes everything after its header, which may be nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/chain_header.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// How a walk along a chain ended.
enum class ChainEnd {
  kComplete,  // the end piece was reached and taken
  kMissing,   // a piece named by the chain (or the first piece) does not exist
  kBroken,    // a piece is not part of a sound chain (see ChainReader::follow)
};

// The words that report a chain stopped at a piece, for the window and the command line alike.
// They follow the piece's path: "<path>が見つかりません。" in the window,
// "<path>: 見つかりません。" on the command line. Empty for kComplete. The command line tells
// more where it knows more (join/first_piece.h).
std::string stopWords(ChainEnd end);

// What a file handed to a walk as its first piece is, when the walk stopped at it for being none
// (join/first_piece.h tells it).
enum class NotFirstKind {
  kEmpty,          // an empty file
  kNoPiece,        // no piece of this program's at all
  kCutHeader,      // begins as a piece does, and ends inside its header
  kDamagedHeader,  // begins as a piece does, with a header that reads as none
  kMiddlePiece,    // a chain's middle piece ("TSL")
  kEndPiece,       // a chain's end piece ("TSE")
  kRawPiece,       // a later piece of a self-restoring set, as its checksum file lists it
};

struct NotFirstPiece {
  NotFirstKind kind = NotFirstKind::kNoPiece;
  std::string firstPiece;     // the set's first piece, a name in the same folder, where it is known
  std::string original;       // the name of the file that was split, where it is known
  std::int64_t position = 0;  // kRawPiece: its place in the set, from 1
  std::string restoreScript;  // kRawPiece: the path of the set's restore script, where one stands
};

// One piece as the walk meets it, open for reading and positioned at its first data byte.
struct ChainPiece {
  std::string path;
  FileNumber number = 0;
  PieceHeader header;
  std::int64_t length = 0;     // the piece file's length
  std::int64_t dataBytes = 0;  // what the piece contributes
};

// Where a walk has got to. Kept up to date as the walk goes, so that it still tells after a
// RuntimeFailure.
struct ChainState {
  std::string folder;            // the first piece's folder, ending with the separator
  std::string piecePath;         // the piece being read; at a stop, the missing or broken piece
  std::string headerText;        // the last header text read: the magic, then the length field
  std::int64_t firstLength = 0;  // the first piece's length
  std::int64_t pieceLength = 0;  // the length of the piece being read
  std::int64_t dataSize = 0;     // what each first and middle piece contributes
  std::string baseName;          // the end piece's name field, once read
  std::int64_t pieces = 0;       // pieces taken so far
  std::int64_t totalBytes = 0;   // their data, in all
  FileNumber pieceNumber = 0;
  // The code page of the chain's names, once a name that is not ASCII has settled it: one that
  // reads in one code page only, or one whose reading the facts chose.
  std::optional<NameCodePage> codePage;
  // At a kBroken stop at the first piece given: what that file is, where it is known.
  std::optional<NotFirstPiece> notFirst;
};

class ChainReader {
 public:
  // What `take` does with the piece it was handed: leave it to the walk to close, or keep it
  // open (to copy from it later) and close it itself.
  enum class AfterTake { kClose, kKeepOpen };

  // Called for every piece in chain order; may read the piece's data from its position on.
  using Take = std::function<AfterTake(const ChainPiece&)>;

  explicit ChainReader(FileServices& files) : files_(files) {}

  // Follows the chain that begins with `firstPiece`. Its folder is the part of the path up to
  // the last separator, or the current folder for a bare name.
  //
  // The walk stops at kMissing when a piece is not there, and at kBroken at a piece that
  //  - does not begin with a header ("TSB", "TSL" or "TSE", a length field of 0 to 9999, a name
  //    field of that many characters), or is the first piece without "TSB";
  //  - names a next piece or a base name that isSafeName refuses;
  //  - names a piece already read, or is or names one of the `reserved` paths in any letter case
  //    (files that the caller or another program treats as its own);
  //  - is a piece named by a header that is a symbolic link to anything but a file standing in
  //    the folder under a name of its own (a link planted to read a file from elsewhere);
  //  - is a middle piece whose data (after its own header) is not the first piece's data size,
  //    an end piece holding more data than that, or a first piece without any data.
  // A name field whose bytes read both as UTF-8 and, differently, as Windows-31J
  // (PieceHeader::otherReading) is taken in the reading that the facts support, tried in this
  // order until one reading alone passes: a name that isSafeName accepts; a name among the
  // expected names; for a first or middle piece, a name under which a piece not yet read stands
  // in the folder; the code page that settled the chain's earlier names. When none of them
  // decides, the name is UTF-8, as this program writes it. The piece handed to `take` and the
  // data it contributes follow the reading taken.
  // `take` sees each piece before the next is opened; the piece is closed after it returns,
  // unless it keeps it open.
  // Throws RuntimeFailure when a piece cannot be opened or read, or when `take` throws one.
  ChainEnd follow(const std::string& firstPiece, const Take& take,
                  const std::vector<std::string>& reserved = {});

  const ChainState& state() const { return state_; }

  // Takes `state` as the state of the last walk: for a set whose layout was read another way
  // (a self-restoring set's checksum file, join/raw_set.h), for the callers that read state().
  void adoptState(ChainState state) { state_ = std::move(state); }

  // Notes what the file that the last walk stopped at, its first piece, is (join/first_piece.h).
  void noteNotFirst(std::optional<NotFirstPiece> what) { state_.notFirst = std::move(what); }

  // Names that the chain's pieces and its original file are known to have (a checksum file's),
  // or none. They serve only to choose between two readings of a name field (see below).
  void setExpectedNames(std::set<std::string> names) { expected_ = std::move(names); }

 private:
  // Reads the open piece `number`, hands it to `take`, and moves on to the next piece's path;
  // an end when the walk stops at this piece.
  std::optional<ChainEnd> takePiece(FileNumber number, bool first, const Take& take,
                                    const std::vector<std::string>& reserved, bool& kept);

  // Settles which reading of `header`'s name field to take, as follow() describes, and notes the
  // chain's code page when the name settles it.
  void chooseReading(PieceHeader& header);

  FileServices& files_;
  ChainState state_;
  std::set<std::string> seen_;  // names of the pieces read so far
  std::set<std::string> expected_;
};

}  // namespace chain

}  // namespace tesselon
