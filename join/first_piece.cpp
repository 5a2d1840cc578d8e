// Telling what a file given as the first piece is, when it is none.
#include "join/first_piece.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/chain_format.h"
#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/checksum_file.h"
#include "join/raw_set.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "split/self_restoring_form.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {
namespace {

const char* const kMagics[] = {kFirstMagic, kMiddleMagic, kEndMagic};

// A checksum file of the folder that lists `name` as a piece other than its first.
struct ListedAt {
  integrity::ChainChecksums sums;
  std::int64_t index = 0;
};

// The first checksum file in `folder` that lists `name` after its first piece. Files that cannot
// be read or do not parse are passed over: they tell nothing.
std::optional<ListedAt> listingOf(FileServices& files, const std::string& folder,
                                  const std::string& name) {
  for (const std::string& candidate : files.find(folder, "*.sha256", Listing::kFiles)) {
    try {
      integrity::ChainChecksums sums = integrity::readChainChecksums(files, folder + candidate);
      for (size_t i = 1; i < sums.pieces.size(); ++i) {
        if (sums.pieces[i].name == name) {
          return ListedAt{std::move(sums), std::int64_t(i)};
        }
      }
    } catch (const RuntimeFailure&) {
      // Not a checksum file, or not readable.
    }
  }
  return std::nullopt;
}

// A name read from outside input (a header, a checksum file), as it may be shown.
std::string nameToShow(const std::string& name) { return shownName(name); }

bool allDigits(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the file's first bytes make it, before its header is read: empty, no piece (a magic
// followed by anything but the four digits of a length field, as "TSB notes.txt" holds, is
// none), or a header cut short before its name field; nothing when they begin a header, whose
// length field's value goes to `count` then.
std::optional<NotFirstKind> kindOfStart(FileServices& files, FileNumber number, std::int64_t length,
                                        std::int64_t& count) {
  if (length == 0) return NotFirstKind::kEmpty;
  constexpr std::int64_t kFixed = kMagicSize + kLengthFieldSize;
  std::string start(static_cast<std::size_t>(std::min(length, kFixed)), '\0');
  files.readAt(number, 0, start.data(), static_cast<std::int64_t>(start.size()));
  const std::string_view bytes(start);
  const std::string_view magic = bytes.substr(0, static_cast<std::size_t>(kMagicSize));
  const bool magicStart = std::any_of(std::begin(kMagics), std::end(kMagics), [&](const char* m) {
    return std::string_view(m).starts_with(magic);
  });
  if (!magicStart) return NotFirstKind::kNoPiece;
  if (!allDigits(bytes.substr(magic.size()))) return NotFirstKind::kNoPiece;
  if (static_cast<std::int64_t>(start.size()) < kFixed) return NotFirstKind::kCutHeader;
  count = 0;
  for (char c : bytes.substr(static_cast<std::size_t>(kMagicSize))) count = count * 10 + (c - '0');
  return std::nullopt;
}

// The restore script of the set of `original` in `folder`, the one this system runs first; empty
// when neither stands there.
std::string restoreScriptOf(FileServices& files, const std::string& folder,
                            const std::string& original) {
  const std::string bat = SelfRestoringForm::batName(original);
  const std::string sh = SelfRestoringForm::shName(original);
#ifdef _WIN32
  const std::string names[] = {bat, sh};
#else
  const std::string names[] = {sh, bat};
#endif
  for (const std::string& name : names) {
    const std::string path = paths::join(folder, name);
    if (!files.isLink(path) && files.isFile(path)) return path;
  }
  return {};
}

// How the user runs `script`: a shell script through sh, a batch file by its name.
std::string runCommand(const std::string& script) {
  if (!casefold::folded(script).ends_with(".sh")) return script;
  std::string quoted;
  for (char c : script) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return "sh '" + quoted + "'";
}

}  // namespace

std::optional<NotFirstPiece> describeNotFirst(FileServices& files, const std::string& path) {
  if (files.isLink(path) || !files.isFile(path)) return std::nullopt;
  const std::string folder = paths::folderOf(path);
  const std::string name = paths::nameOf(path);
  NotFirstPiece what;
  {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    const std::int64_t length = file.length();
    std::int64_t count = 0;
    if (std::optional<NotFirstKind> kind = kindOfStart(files, file.number(), length, count)) {
      what.kind = *kind;
    } else if (std::optional<PieceHeader> header = readHeader(files, file.number(), length)) {
      if (header->kind == PieceKind::kFirst) return std::nullopt;
      what.kind =
          header->kind == PieceKind::kMiddle ? NotFirstKind::kMiddlePiece : NotFirstKind::kEndPiece;
      if (what.kind == NotFirstKind::kEndPiece) what.original = nameToShow(header->name);
    } else {
      // Four digits stand in the length field: the name field ends early (each of its
      // characters takes a byte at least), or does not decode.
      what.kind = length - kMagicSize - kLengthFieldSize < count ? NotFirstKind::kCutHeader
                                                                 : NotFirstKind::kDamagedHeader;
    }
    file.close();
  }
  const std::optional<ListedAt> listed = listingOf(files, folder, name);
  if (!listed) return what;
  const std::string firstName = listed->sums.pieces.front().name;
  const std::string originalName = listed->sums.original.name;
  const std::string first = nameToShow(firstName);
  const bool chained =
      what.kind == NotFirstKind::kMiddlePiece || what.kind == NotFirstKind::kEndPiece;
  if (chained) {
    what.firstPiece = first;
    if (what.original.empty()) what.original = nameToShow(originalName);
    return what;
  }
  // A file without a header that a self-restoring set's checksum file lists: one of its raw
  // pieces (a chain's checksum file lists a chain's first piece first).
  const std::string firstPath = paths::join(folder, firstName);
  bool rawSet = false;
  try {
    rawSet = isSafeName(firstName) && !isChainFirstPiece(files, firstPath);
  } catch (const RuntimeFailure&) {
    rawSet = true;  // a first piece that cannot be read is no chain's that could be told
  }
  if (!rawSet) return what;
  what.kind = NotFirstKind::kRawPiece;
  what.firstPiece = first;
  what.position = listed->index + 1;
  what.original = nameToShow(originalName);
  // Only a name the join would take is looked up in the folder.
  if (isSafeName(originalName)) {
    what.restoreScript = restoreScriptOf(files, folder, originalName);
  }
  return what;
}

std::string stopReason(ChainEnd end, const ChainState& state) {
  if (end != ChainEnd::kBroken || !state.notFirst) return stopWords(end);
  const NotFirstPiece& what = *state.notFirst;
  switch (what.kind) {
    case NotFirstKind::kEmpty:
      return words::text("Empty file: not a piece.");
    case NotFirstKind::kNoPiece:
      return words::text("Not a Tesselon piece.");
    case NotFirstKind::kCutHeader:
      return words::text("Ends inside its piece header: the file is cut short.");
    case NotFirstKind::kDamagedHeader:
      return words::text("Begins like a piece, but its header is damaged.");
    case NotFirstKind::kMiddlePiece:
      if (!what.firstPiece.empty()) {
        return words::text("A middle piece of a chain. Join from its first piece, %1.")
            .arg(what.firstPiece);
      }
      return words::text(
          "A middle piece of a chain. Join from its first piece (the file that begins with "
          "TSB).");
    case NotFirstKind::kEndPiece:
      if (what.original.empty()) {
        return words::text(
            "The end piece of a chain. Join from its first piece (the file that begins with "
            "TSB).");
      }
      if (!what.firstPiece.empty()) {
        return words::text("The end piece of the chain of %1. Join from its first piece, %2.")
            .arg(what.original, what.firstPiece);
      }
      return words::text(
                 "The end piece of the chain of %1. Join from its first piece (the file that "
                 "begins with TSB).")
          .arg(what.original);
    case NotFirstKind::kRawPiece:
      if (!what.restoreScript.empty()) {
        return words::text(
                   "Piece %1 of the self-restoring set of %2. Join from its first piece, %3, or "
                   "run its restore script: %4")
            .arg(std::to_string(what.position), what.original, what.firstPiece,
                 runCommand(what.restoreScript));
      }
      return words::text("Piece %1 of the self-restoring set of %2. Join from its first piece, %3.")
          .arg(std::to_string(what.position), what.original, what.firstPiece);
  }
  return stopWords(end);
}

}  // namespace chain

}  // namespace tesselon
