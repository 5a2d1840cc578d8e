// Telling a middle, end or raw piece from a first one: by the header's magic, and for a raw
// piece by the checksum file of its set, which lists it.
#include "cli/not_first_piece.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "chain/chain_header.h"
#include "integrity/checksum_file.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The checksum files of a folder that are read when looking for a raw piece's set: enough for
// any folder a user keeps sets in, few enough that a folder of thousands cannot hold the
// message up.
constexpr int kMostChecksumFiles = 64;

// The checksum file in `folder` that lists `name` as a piece (an entry before the last, which is
// the original file's), and the original file's name; empty when none does.
std::pair<QString, QString> setListing(const QString& folder, const QString& name) {
  const QFileInfoList sums =
      QDir(folder).entryInfoList({u"*.sha256"_s}, QDir::Files | QDir::Hidden, QDir::Name);
  for (qsizetype i = 0; i < sums.size() && i < kMostChecksumFiles; ++i) {
    if (sums[i].size() > integrity::kLargestChecksumFile) continue;
    try {
      const std::vector<integrity::ChecksumEntry> entries =
          integrity::readChecksumFile(sums[i].filePath());
      for (std::size_t e = 0; e + 1 < entries.size(); ++e) {
        if (entries[e].name == name) {
          return {QDir::toNativeSeparators(sums[i].filePath()), entries.back().name};
        }
      }
    } catch (const RuntimeFailure&) {
      // Not a checksum file of a set: it tells nothing about this piece.
    }
  }
  return {};
}

}  // namespace

QString notFirstPieceWords(const QString& path) {
  std::optional<chain::PieceHeader> header;
  try {
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
    header = chain::readHeader(*files, file.number(), file.length());
    file.close();
  } catch (const RuntimeFailure&) {
    return {};  // what cannot be read was told already
  }
  if (header && header->kind == chain::PieceKind::kMiddle) {
    return words::text(
               "It is a middle piece of a chain (the next one is %1), not its first. Join "
               "from the chain's first piece, the file that begins with TSB.")
        .arg(header->name);
  }
  if (header && header->kind == chain::PieceKind::kEnd) {
    return words::text(
               "It is the end piece of the chain of %1, not its first. Join from the "
               "chain's first piece, the file that begins with TSB.")
        .arg(header->name);
  }
  if (header) return {};
  const QString folder = paths::folderOf(path);
  const auto [sums, original] = setListing(folder, QFileInfo(path).fileName());
  if (!sums.isEmpty()) {
    const QString script = paths::join(folder, original + u".sh"_s);
    return QFileInfo::exists(script)
               ? words::text(
                     "It is a raw piece of the self-restoring set of %1. Join the set from "
                     "its checksum file (tesselon-cli join '%2') or run its restore script "
                     "(sh '%3').")
                     .arg(original, sums, script)
               : words::text(
                     "It is a raw piece of the self-restoring set of %1. Join the set from "
                     "its checksum file (tesselon-cli join '%2').")
                     .arg(original, sums);
  }
  return words::text("It is no piece of a chain: a chain's first piece begins with TSB.");
}

}  // namespace tesselon
