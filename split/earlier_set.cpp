// Finding an earlier split's set, file by file on proof.
#include "split/earlier_set.h"

#include <QRegularExpression>
#include <algorithm>
#include <string>
#include <variant>

#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/checksum_file.h"
#include "integrity/file_hashing.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "recovery/par2_error.h"
#include "recovery/par2_packets.h"
#include "split/recovery_files.h"
#include "split/restore_scripts.h"
#include "split/self_restoring_form.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// A chain is followed this far at most: past the most pieces a split writes.
constexpr qint64 kMostPieces = 10'000'000;

// A plain file of the folder (no link, no folder, no device).
bool plainFile(FileServices& files, const QString& path) {
  return !files.isLink(path) && files.isFile(path);
}

// True when `name` is one the split gives a companion of the set of `baseName` with the first
// piece `firstPiece`: STEM + `suffix` for STEM the base name, the first piece's name or
// NAME~N (NAME without leading dots). `suffix` may hold a pattern (regular expression).
bool companionName(const QString& name, const QString& baseName, const QString& firstPiece,
                   const QString& suffix) {
  QString stem = baseName;
  while (stem.startsWith(u'.')) stem.remove(0, 1);
  QStringList stems{QRegularExpression::escape(firstPiece)};
  if (!baseName.isEmpty()) stems << QRegularExpression::escape(baseName);
  if (!stem.isEmpty()) stems << QRegularExpression::escape(stem) + u"~[1-9][0-9]{0,2}"_s;
  const QRegularExpression form(u"^(?:"_s + stems.join(u'|') + u")"_s + suffix + u"$"_s,
                                QRegularExpression::DontCaptureOption);
  return form.match(name).hasMatch();
}

// The chain that begins with `set.firstPiece`, through its headers; fills the pieces and the
// base name as far as the headers prove them.
void followChain(FileServices& files, const QString& folder, EarlierSet& set) {
  QSet<QString> seen;
  QString name = set.firstPiece;
  qint64 dataSize = 0;  // the first piece's, which every middle piece has too
  for (qint64 n = 1; n <= kMostPieces; ++n) {
    const QString path = paths::join(folder, name);
    if (!plainFile(files, path)) return;
    std::optional<chain::PieceHeader> header;
    qint64 length = 0;
    {
      OpenFile piece = OpenFile::open(files, path, OpenMode::kBinaryRead);
      length = piece.length();
      header = chain::readHeader(files, piece.number(), length);
      piece.closeQuietly();  // only read
    }
    if (!header) return;
    if ((n == 1) != (header->kind == chain::PieceKind::kFirst)) return;
    const qint64 data = length - header->headerBytes;
    if (n == 1) dataSize = data;
    // A piece of a split holds the first piece's data size, the end piece at most that: a file
    // of the user's that only begins like a piece does not pass for one.
    if (data <= 0 && header->kind != chain::PieceKind::kEnd) return;
    if (header->kind == chain::PieceKind::kMiddle && data != dataSize) return;
    if (header->kind == chain::PieceKind::kEnd && data > dataSize) return;
    seen.insert(name.toCaseFolded());
    set.files.append(name);
    ++set.pieces;
    if (header->kind == chain::PieceKind::kEnd) {
      if (chain::isSafeName(header->name)) set.baseName = QString::fromStdString(header->name);
      return;
    }
    QString next = QString::fromStdString(header->name);
    // A name that reads two ways is taken in the reading a file of the folder has.
    if (header->otherReading && !files.exists(paths::join(folder, next))) {
      next = QString::fromStdString(header->otherReading->name);
    }
    if (!chain::isSafeName(next) || seen.contains(next.toCaseFolded())) return;
    name = next;
  }
}

// The checksum files of the folder that could be a set's with the first piece `firstPiece` (any
// first piece when it is empty).
std::vector<std::pair<QString, integrity::ChainChecksums>> checksumFiles(
    FileServices& files, const QString& folder, const QString& firstPiece) {
  std::vector<std::pair<QString, integrity::ChainChecksums>> found;
  for (const QString& name : files.find(folder, u"*.sha256"_s, Listing::kFiles)) {
    const QString path = paths::join(folder, name);
    if (!plainFile(files, path)) continue;
    try {
      integrity::ChainChecksums sums = integrity::readChainChecksums(files, path);
      if (!firstPiece.isEmpty() && sums.pieces.front().name != firstPiece) continue;
      if (!companionName(name, sums.original.name, sums.pieces.front().name,
                         QRegularExpression::escape(u".sha256"_s))) {
        continue;
      }
      found.emplace_back(name, std::move(sums));
    } catch (const RuntimeFailure&) {
      // A file of the user's, or one that cannot be read: not the set's.
    }
  }
  return found;
}

// True when the piece file `path` has the digest `expected`.
bool hasDigest(FileServices& files, const QString& path, const integrity::Digest& expected) {
  if (!plainFile(files, path)) return false;
  OpenFile piece = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const bool same =
      integrity::hashOpenFileRange(files, piece.number(), 0, piece.length()) == expected;
  piece.closeQuietly();
  return same;
}

// The raw set that a checksum file of the folder lists with `set.firstPiece` first.
void findRawSet(FileServices& files, const QString& folder, EarlierSet& set,
                const QSet<QString>& spared, bool readPieces) {
  for (auto& [name, sums] : checksumFiles(files, folder, set.firstPiece)) {
    bool safe = chain::isSafeName(sums.original.name);
    for (const integrity::ChecksumEntry& e : sums.pieces) safe = safe && chain::isSafeName(e.name);
    if (!safe) continue;
    // The first piece proves the set; without it, the file is another set's or the user's.
    const QString firstPath = paths::join(folder, set.firstPiece);
    if (!hasDigest(files, firstPath, sums.pieces.front().digest)) continue;
    set.selfRestoring = true;
    set.baseName = sums.original.name;
    // The scripts name every piece with its length: they are told from the names and lengths
    // alone, whether or not the pieces' bytes are read.
    std::vector<restore::ScriptPiece> scriptPieces;
    bool allThere = true;
    for (const integrity::ChecksumEntry& e : sums.pieces) {
      const QString path = paths::join(folder, e.name);
      if (!plainFile(files, path)) {
        allThere = false;  // a piece is gone: no script of the whole set can be told
        continue;
      }
      scriptPieces.push_back({e.name, files.lengthOf(path)});
      const bool proven = e.name == set.firstPiece || spared.contains(e.name.toCaseFolded()) ||
                          (readPieces && hasDigest(files, path, e.digest));
      if (!proven) {
        if (!readPieces) set.unread.append(e.name);
        continue;
      }
      set.files.append(e.name);
      ++set.pieces;
    }
    set.files.append(name);
    set.proven = true;
    if (!allThere) return;
    // The scripts as the split wrote them for exactly these pieces.
    const std::optional<integrity::Digest> expected = sums.original.digest;
    const std::pair<QString, QByteArray> scripts[] = {
        {SelfRestoringForm::batName(set.baseName), restore::batScript(set.baseName, scriptPieces)},
        {SelfRestoringForm::shName(set.baseName),
         restore::shScript(set.baseName, scriptPieces, expected)}};
    for (const auto& [script, bytes] : scripts) {
      const QString path = paths::join(folder, script);
      if (!plainFile(files, path) || files.lengthOf(path) != bytes.size()) continue;
      OpenFile in = OpenFile::open(files, path, OpenMode::kBinaryRead);
      if (QByteArray::fromStdString(in.readAll()) == bytes) set.files.append(script);
      in.closeQuietly();
    }
    return;
  }
}

// The chain's checksum file: one that lists its first piece first with the digest the first
// piece has. It is the set's, and so is every piece it lists whose bytes have the digest listed
// (a piece that the walk did not reach, past a file of the user's under a piece's name).
void findChainChecksums(FileServices& files, const QString& folder, EarlierSet& set,
                        const QSet<QString>& spared, bool readPieces) {
  for (auto& [name, sums] : checksumFiles(files, folder, set.firstPiece)) {
    if (!set.baseName.isEmpty() && sums.original.name != set.baseName) continue;
    if (!hasDigest(files, paths::join(folder, set.firstPiece), sums.pieces.front().digest)) {
      continue;
    }
    QSet<QString> taken;
    for (const QString& n : set.files) taken.insert(n.toCaseFolded());
    for (const integrity::ChecksumEntry& e : sums.pieces) {
      if (!chain::isSafeName(e.name) || taken.contains(e.name.toCaseFolded())) continue;
      const QString path = paths::join(folder, e.name);
      if (!plainFile(files, path)) continue;
      if (spared.contains(e.name.toCaseFolded()) ||
          (readPieces && hasDigest(files, path, e.digest))) {
        set.files.append(e.name);
        taken.insert(e.name.toCaseFolded());
        ++set.pieces;
      }
    }
    if (set.baseName.isEmpty() && chain::isSafeName(sums.original.name)) {
      set.baseName = sums.original.name;
    }
    set.files.append(name);
    return;
  }
}

// True when the file `path` is a recovery file this program wrote for the set whose files are
// `setFiles` (case-folded), its first piece `firstPiece`.
bool isOwnRecoveryFile(FileServices& files, const QString& path, const QString& firstPiece,
                       const QSet<QString>& setFiles) {
  try {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    OpenFileSource source(file);
    const recovery::ScanResult scan = recovery::scanPackets(source);
    file.closeQuietly();
    bool ours = false, listsFirst = false;
    for (const recovery::ScannedPacket& packet : scan.packets) {
      if (const auto* creator = std::get_if<recovery::CreatorPacket>(&packet.body)) {
        ours = ours || creator->client.starts_with("Created by Tesselon");
      }
      if (const auto* d = std::get_if<recovery::FileDescriptionPacket>(&packet.body)) {
        const QString name = QString::fromStdString(d->name);
        if (!setFiles.contains(name.toCaseFolded())) return false;
        listsFirst = listsFirst || name == firstPiece;
      }
    }
    return ours && listsFirst;
  } catch (const RuntimeFailure&) {
  } catch (const recovery::Par2Error&) {
  }
  return false;
}

void findRecoveryFiles(FileServices& files, const QString& folder, EarlierSet& set) {
  QSet<QString> setFiles;
  for (const QString& n : set.files + set.unread) setFiles.insert(n.toCaseFolded());
  const QString volumes = uR"((?:\.par2|\.vol[0-9]+\+[0-9]+\.par2))"_s;
  for (const QString& name : files.find(folder, u"*.par2"_s, Listing::kFiles)) {
    const QString path = paths::join(folder, name);
    if (!plainFile(files, path) || !companionName(name, set.baseName, set.firstPiece, volumes)) {
      continue;
    }
    if (isOwnRecoveryFile(files, path, set.firstPiece, setFiles)) set.files.append(name);
  }
}

}  // namespace

std::optional<EarlierSet> findEarlierSet(FileServices& files, const QString& folder,
                                         const QString& firstPiece, const QSet<QString>& spared,
                                         bool readPieces) {
  try {
    const QString path = paths::join(folder, firstPiece);
    if (!plainFile(files, path)) return std::nullopt;
    EarlierSet set;
    set.firstPiece = firstPiece;
    QByteArray magic;
    {
      OpenFile first = OpenFile::open(files, path, OpenMode::kBinaryRead);
      magic = QByteArray::fromStdString(first.readBytes(std::min<qint64>(3, first.length())));
      first.closeQuietly();
    }
    if (chain::kindOf(magic.toStdString()) == chain::PieceKind::kFirst) {
      followChain(files, folder, set);
      if (!set.files.isEmpty()) findChainChecksums(files, folder, set, spared, readPieces);
    } else {
      findRawSet(files, folder, set, spared, readPieces);
    }
    if (set.files.isEmpty()) {
      // A file under the first piece's name that proves no set: the user's, or a set that
      // cannot be told; the new split replaces that file alone, as ever.
      set.files.append(firstPiece);
      set.pieces = 1;
      return set;
    }
    set.proven = true;
    findRecoveryFiles(files, folder, set);
    return set;
  } catch (const RuntimeFailure&) {
    return std::nullopt;
  }
}

std::vector<EarlierSet> findSetsOfScript(FileServices& files, const QString& folder,
                                         const QString& script, const QString& ownFirstPiece,
                                         const QSet<QString>& spared, bool readPieces) {
  std::vector<EarlierSet> sets;
  try {
    if (!plainFile(files, paths::join(folder, script))) return sets;
    QSet<QString> firsts;
    for (auto& [name, sums] : checksumFiles(files, folder, {})) {
      const QString& base = sums.original.name;
      if (script != SelfRestoringForm::batName(base) && script != SelfRestoringForm::shName(base)) {
        continue;
      }
      const QString first = sums.pieces.front().name;
      if (!chain::isSafeName(first) || first == ownFirstPiece || firsts.contains(first)) continue;
      firsts.insert(first);
      std::optional<EarlierSet> set = findEarlierSet(files, folder, first, spared, readPieces);
      if (set && set->proven && set->files.contains(script)) sets.push_back(std::move(*set));
    }
  } catch (const RuntimeFailure&) {
  }
  return sets;
}

QSet<QString> filesOfReplacedScripts(FileServices& files, const QString& folder,
                                     const QString& baseName, const QString& firstPiece,
                                     const QStringList& setNames) {
  QSet<QString> found;
  for (const QString& script :
       {SelfRestoringForm::batName(baseName), SelfRestoringForm::shName(baseName)}) {
    if (!setNames.contains(script)) continue;
    for (const EarlierSet& set : findSetsOfScript(files, folder, script, firstPiece, {}, false)) {
      for (const QString& n : set.files) found.insert(n.toCaseFolded());
    }
  }
  return found;
}

}  // namespace tesselon
