// The walk along a chain of pieces.
#include "join/chain_reader.h"

#include <algorithm>

#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {
namespace {

// True when `path` is no link, or a link to a file that also stands in `folder` under a name of
// its own: a link planted in a shared folder cannot make the join read a file from elsewhere.
bool staysInFolder(FileServices& files, const std::string& folder, const std::string& path) {
  if (!files.isLink(path)) return true;
  for (const std::string& name : files.find(folder, "*", Listing::kFiles)) {
    const std::string candidate = folder + name;
    if (!files.isLink(candidate) && files.sameFile(path, candidate)) return true;
  }
  return false;
}

}  // namespace

std::string stopWords(ChainEnd end) {
  switch (end) {
    case ChainEnd::kComplete:
      return {};
    case ChainEnd::kMissing:
      return words::text("Not found.");
    case ChainEnd::kBroken:
      return words::text("Invalid piece. The join stops.");
  }
  return {};
}

ChainEnd ChainReader::follow(const std::string& firstPiece, const Take& take,
                             const std::vector<std::string>& reserved) {
  state_ = ChainState{};
  state_.folder = paths::folderOf(firstPiece);
  state_.piecePath = firstPiece;
  seen_ = {paths::nameOf(firstPiece)};
  // Only a reserved file that is there can be a piece: the others cost no look-up per piece.
  std::vector<std::string> present;
  for (const std::string& r : reserved) {
    if (files_.exists(r)) present.push_back(r);
  }
  for (bool first = true;; first = false) {
    const std::string path = state_.piecePath;
    // A missing piece is no link and no reserved file: the open itself tells that it is missing.
    if (!first && !staysInFolder(files_, state_.folder, path)) return ChainEnd::kBroken;
    for (const std::string& r : present) {
      if (files_.sameFile(path, r)) return ChainEnd::kBroken;
    }
    OpenFile piece;
    try {
      piece = OpenFile::open(files_, path, OpenMode::kBinaryRead);
    } catch (const RuntimeFailure& failure) {
      if (failure.kind() == FailureKind::kNotFound) return ChainEnd::kMissing;
      throw;
    }
    state_.pieceNumber = piece.number();
    bool kept = false;
    std::optional<ChainEnd> end;
    try {
      end = takePiece(piece.number(), first, take, reserved, kept);
    } catch (...) {
      if (kept) piece.release();  // the taker closes it
      throw;
    }
    if (kept) {
      piece.release();
    } else {
      piece.close();
    }
    if (end) return *end;
  }
}

std::optional<ChainEnd> ChainReader::takePiece(FileNumber number, bool first, const Take& take,
                                               const std::vector<std::string>& reserved,
                                               bool& kept) {
  const std::int64_t length = files_.length(number);
  state_.pieceLength = length;
  if (first) state_.firstLength = length;

  std::optional<PieceHeader> header = readHeader(files_, number, length);
  if (!header) return ChainEnd::kBroken;
  chooseReading(*header);
  state_.headerText = header->lengthText;
  if ((first && header->kind != PieceKind::kFirst) || !isSafeName(header->name)) {
    return ChainEnd::kBroken;
  }

  ChainPiece piece{state_.piecePath, number, *header, length, 0};
  const bool last = header->kind == PieceKind::kEnd;
  const std::string name = header->name;
  const std::string next = state_.folder + name;
  // Every piece but the end piece holds one piece's data, the end piece at most that much: a
  // piece holding more than the first piece was not cut with it (or the first was cut short).
  if (last) {
    piece.dataBytes = length - header->headerBytes;
    if (!first && piece.dataBytes > state_.dataSize) return ChainEnd::kBroken;
    state_.baseName = name;
  } else {
    if (first) state_.dataSize = length - header->headerBytes;
    if (state_.dataSize <= 0 || length - header->headerBytes != state_.dataSize) {
      return ChainEnd::kBroken;
    }
    const bool reservedName =
        std::any_of(reserved.begin(), reserved.end(),
                    [&](const std::string& r) { return casefold::sameIgnoringCase(r, next); });
    if (seen_.contains(name) || reservedName) return ChainEnd::kBroken;
    piece.dataBytes = state_.dataSize;
  }

  files_.seek(number, header->headerBytes);
  if (take) kept = take(piece) == AfterTake::kKeepOpen;
  ++state_.pieces;
  state_.totalBytes += piece.dataBytes;
  if (last) return ChainEnd::kComplete;
  seen_.insert(name);
  state_.piecePath = next;
  return std::nullopt;
}

void ChainReader::chooseReading(PieceHeader& header) {
  if (!header.otherReading) {
    // A name that is not ASCII and reads one way only settles the chain's code page.
    const bool ascii = std::all_of(header.name.begin(), header.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !state_.codePage) state_.codePage = header.codePage;
    return;
  }
  const bool last = header.kind == PieceKind::kEnd;
  // Each test tells which of the two readings (the one held, the other) it supports; it decides
  // when it supports exactly one.
  const std::function<bool(const std::string&)> tests[] = {
      [](const std::string& name) { return isSafeName(name); },
      [this](const std::string& name) { return expected_.contains(name); },
      [&](const std::string& name) {
        return !last && !seen_.contains(name) && files_.exists(state_.folder + name);
      },
  };
  for (const auto& supports : tests) {
    const bool held = supports(header.name);
    const bool other = supports(header.otherReading->name);
    if (held != other) {
      if (other) header.takeOtherReading();
      state_.codePage = header.codePage;
      return;
    }
  }
  if (state_.codePage && *state_.codePage != header.codePage) header.takeOtherReading();
}

}  // namespace chain

}  // namespace tesselon
