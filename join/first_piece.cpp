// Telling what a file given as the first piece is, when it is none.
#include "join/first_piece.h"

#include <QByteArray>
#include <algorithm>

#include "chain/chain_format.h"
#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/checksum_file.h"
#include "join/raw_set.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "split/self_restoring_form.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

const char* const kMagics[] = {kFirstMagic, kMiddleMagic, kEndMagic};

// A checksum file of the folder that lists `name` as a piece other than its first.
struct ListedAt {
  integrity::ChainChecksums sums;
  qint64 index = 0;
};

// The first checksum file in `folder` that lists `name` after its first piece. Files that cannot
// be read or do not parse are passed over: they tell nothing.
std::optional<ListedAt> listingOf(FileServices& files, const QString& folder, const QString& name) {
  for (const QString& candidate : files.find(folder, u"*.sha256"_s, Listing::kFiles)) {
    try {
      integrity::ChainChecksums sums = integrity::readChainChecksums(files, folder + candidate);
      for (size_t i = 1; i < sums.pieces.size(); ++i) {
        if (sums.pieces[i].name == name.toStdString()) {  // merge:
          return ListedAt{std::move(sums), qint64(i)};
        }
      }
    } catch (const RuntimeFailure&) {
      // Not a checksum file, or not readable.
    }
  }
  return std::nullopt;
}

// A name read from outside input (a header, a checksum file), as it may be shown.
QString nameToShow(const QString& name) { return shownName(name); }

bool allDigits(QByteArrayView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the file's first bytes make it, before its header is read: empty, no piece (a magic
// followed by anything but the four digits of a length field, as "TSB notes.txt" holds, is
// none), or a header cut short before its name field; nothing when they begin a header, whose
// length field's value goes to `count` then.
std::optional<NotFirstKind> kindOfStart(FileServices& files, FileNumber number, qint64 length,
                                        qint64& count) {
  if (length == 0) return NotFirstKind::kEmpty;
  constexpr qint64 kFixed = kMagicSize + kLengthFieldSize;
  QByteArray start(std::min(length, kFixed), Qt::Uninitialized);
  files.readAt(number, 0, start.data(), start.size());
  const QByteArrayView magic = QByteArrayView(start).first(std::min<qsizetype>(start.size(), kMagicSize));
  const bool magicStart = std::any_of(std::begin(kMagics), std::end(kMagics), [&](const char* m) {
    return QByteArrayView(m).startsWith(magic);
  });
  if (!magicStart) return NotFirstKind::kNoPiece;
  if (!allDigits(QByteArrayView(start).sliced(magic.size()))) return NotFirstKind::kNoPiece;
  if (start.size() < kFixed) return NotFirstKind::kCutHeader;
  count = start.mid(kMagicSize).toLongLong();
  return std::nullopt;
}

// The restore script of the set of `original` in `folder`, the one this system runs first; empty
// when neither stands there.
QString restoreScriptOf(FileServices& files, const QString& folder, const QString& original) {
#ifdef Q_OS_WIN
  const QString names[] = {SelfRestoringForm::batName(original),
                           SelfRestoringForm::shName(original)};
#else
  const QString names[] = {SelfRestoringForm::shName(original),
                           SelfRestoringForm::batName(original)};
#endif
  for (const QString& name : names) {
    const QString path = paths::join(folder, name);
    if (!files.isLink(path) && files.isFile(path)) return path;
  }
  return {};
}

// How the user runs `script`: a shell script through sh, a batch file by its name.
QString runCommand(const QString& script) {
  if (!script.endsWith(u".sh"_s, Qt::CaseInsensitive)) return script;
  QString quoted = script;
  quoted.replace(u"'"_s, u"'\\''"_s);
  return u"sh '"_s + quoted + u"'"_s;
}

}  // namespace

std::optional<NotFirstPiece> describeNotFirst(FileServices& files, const QString& path) {
  if (files.isLink(path) || !files.isFile(path)) return std::nullopt;
  const QString folder = paths::folderOf(path);
  const QString name = paths::nameOf(path);
  NotFirstPiece what;
  {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    const qint64 length = file.length();
    qint64 count = 0;
    if (std::optional<NotFirstKind> kind = kindOfStart(files, file.number(), length, count)) {
      what.kind = *kind;
    } else if (std::optional<PieceHeader> header = readHeader(files, file.number(), length)) {
      if (header->kind == PieceKind::kFirst) return std::nullopt;
      what.kind =
          header->kind == PieceKind::kMiddle ? NotFirstKind::kMiddlePiece : NotFirstKind::kEndPiece;
      if (what.kind == NotFirstKind::kEndPiece) what.original = nameToShow(QString::fromStdString(header->name));
    } else {
      // Four digits stand in the length field: the name field ends early (each of its
      // characters takes a byte at least), or does not decode.
      what.kind = length - kMagicSize - kLengthFieldSize < count ? NotFirstKind::kCutHeader
                                                                 : NotFirstKind::kDamagedHeader;
    }
    file.close();
  }
  // merge: the listed names below are std::string
  const std::optional<ListedAt> listed = listingOf(files, folder, name);
  if (!listed) return what;
  const QString first = nameToShow(QString::fromStdString(listed->sums.pieces.front().name));
  const bool chained =
      what.kind == NotFirstKind::kMiddlePiece || what.kind == NotFirstKind::kEndPiece;
  if (chained) {
    what.firstPiece = first;
    if (what.original.isEmpty())
      what.original = nameToShow(QString::fromStdString(listed->sums.original.name));
    return what;
  }
  // A file without a header that a self-restoring set's checksum file lists: one of its raw
  // pieces (a chain's checksum file lists a chain's first piece first).
  const QString firstPath =
      paths::join(folder, QString::fromStdString(listed->sums.pieces.front().name));
  bool rawSet = false;
  try {
    rawSet = isSafeName(QString::fromStdString(listed->sums.pieces.front().name)) &&
             !isChainFirstPiece(files, firstPath);
  } catch (const RuntimeFailure&) {
    rawSet = true;  // a first piece that cannot be read is no chain's that could be told
  }
  if (!rawSet) return what;
  what.kind = NotFirstKind::kRawPiece;
  what.firstPiece = first;
  what.position = listed->index + 1;
  what.original = nameToShow(QString::fromStdString(listed->sums.original.name));
  // Only a name the join would take is looked up in the folder.
  if (isSafeName(QString::fromStdString(listed->sums.original.name))) {
    what.restoreScript =
        restoreScriptOf(files, folder, QString::fromStdString(listed->sums.original.name));
  }
  return what;
}

QString stopReason(ChainEnd end, const ChainState& state) {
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
      if (!what.firstPiece.isEmpty()) {
        return words::text("A middle piece of a chain. Join from its first piece, %1.")
            .arg(what.firstPiece);
      }
      return words::text(
          "A middle piece of a chain. Join from its first piece (the file that begins with "
          "TSB).");
    case NotFirstKind::kEndPiece:
      if (what.original.isEmpty()) {
        return words::text(
            "The end piece of a chain. Join from its first piece (the file that begins with "
            "TSB).");
      }
      if (!what.firstPiece.isEmpty()) {
        return words::text("The end piece of the chain of %1. Join from its first piece, %2.")
            .arg(what.original, what.firstPiece);
      }
      return words::text(
                 "The end piece of the chain of %1. Join from its first piece (the file that "
                 "begins with TSB).")
          .arg(what.original);
    case NotFirstKind::kRawPiece:
      if (!what.restoreScript.isEmpty()) {
        return words::text(
                   "Piece %1 of the self-restoring set of %2. Join from its first piece, %3, or "
                   "run its restore script: %4")
            .arg(QString::number(what.position), what.original, what.firstPiece,
                 runCommand(what.restoreScript));
      }
      return words::text("Piece %1 of the self-restoring set of %2. Join from its first piece, %3.")
          .arg(QString::number(what.position), what.original, what.firstPiece);
  }
  return stopWords(end);
}

}  // namespace chain

}  // namespace tesselon
