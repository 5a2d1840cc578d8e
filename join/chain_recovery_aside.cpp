// A chain's lost files rebuilt for one run, into scratch files beside the run's output.
#include <algorithm>
#include <map>

#include "integrity/checksum_file.h"
#include "integrity/sha256.h"
#include "join/chain_checksums.h"
#include "join/chain_recovery.h"
#include "join/chain_recovery_moves.h"
#include "join/scratch_files.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/par2_error.h"
#include "recovery/par2_hashes.h"
#include "recovery/par2_repair.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

namespace {

constexpr qint64 kChunk = 1 << 20;

QString nameOf(const std::string& name) { return QString::fromUtf8(name.data(), name.size()); }

RuntimeFailure recoveryFailure(const QString& path, const QString& reason) {
  return RuntimeFailure(u"repair"_s, path, reason, FailureKind::kDamagedPiece);
}

// The set's files read from the pieces' folder, by the set's names; the rebuilt ones written to
// scratch files.
class AsideFiles final : public recovery::RepairFiles {
 public:
  AsideFiles(FileServices& files, const QString& folder, ScratchFiles& scratch)
      : files_(files), folder_(folder), scratch_(scratch) {}

  // Only a plain name of the folder that names a file (not a link, not a folder) is read.
  std::optional<std::int64_t> sizeOf(const std::string& name) override {
    if (recovery::unsafeNameReason(name)) return std::nullopt;
    const QString path = paths::join(folder_, nameOf(name));
    if (files_.isLink(path) || !files_.isFile(path)) return std::nullopt;
    return files_.lengthOf(path);
  }

  // Reads of the file `own` go to the file `holder` of the folder, which holds its bytes.
  void readFrom(const std::string& own, const std::string& holder) { readFrom_[own] = holder; }

  void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) override {
    const auto redirected = readFrom_.find(name);
    const std::string& from = redirected != readFrom_.end() ? redirected->second : name;
    if (readName_ != from || !reading_.isOpen()) {
      reading_.closeQuietly();
      reading_ = OpenFile::open(files_, paths::join(folder_, nameOf(from)), OpenMode::kBinaryRead);
      readName_ = from;
    }
    reading_.readAt(offset, reinterpret_cast<char*>(out.data()), static_cast<qint64>(out.size()));
  }

  void writeRebuilt(const std::string& name, std::int64_t offset,
                    std::span<const std::byte> bytes) override {
    auto it = written_.find(name);
    if (it == written_.end()) {
      QString path;
      OpenFile file = scratch_.create(nameOf(name), &path);
      it = written_.emplace(name, Written{std::move(file), path}).first;
    }
    it->second.file.seek(offset);
    it->second.file.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qint64>(bytes.size()));
  }

  struct Written {
    OpenFile file;
    QString path;
  };
  Written& writtenOf(const std::string& name) { return written_.at(name); }

 private:
  FileServices& files_;
  QString folder_;
  ScratchFiles& scratch_;
  OpenFile reading_;
  std::string readName_;
  std::map<std::string, std::string> readFrom_;
  std::map<std::string, Written> written_;
};

// Whether `name` ends in ".sha256", whatever the letter case: a checksum file of a split.
bool looksLikeChecksumFile(const QString& name) {
  return name.endsWith(u".sha256"_s, Qt::CaseInsensitive);
}

}  // namespace

std::vector<ScratchRebuilt> ChainRecovery::rebuildAside(const RecoveryCheck& checked,
                                                        ScratchFiles& scratch) {
  std::vector<ScratchRebuilt> result;
  if (checked.sound()) return result;
  if (!checked.repairable()) throw recoveryFailure(folder_, beyondRecoveryWords(checked));
  for (const recovery::SetFile& f : read_.set.files) {
    if (auto reason = recovery::unsafeNameReason(f.name)) {
      throw recoveryFailure(
          folder_, words::text("The recovery files name a file outside this folder, or an "
                               "invalid name: %1")
                       .arg(QString::fromStdString(*reason)));
    }
  }
  AsideFiles access(files_, folder_, scratch);
  // A file whose bytes stand under another name of the set is read there, in its own place, and
  // costs no recovery slice; only the rest is rebuilt.
  std::vector<bool> moved(read_.set.files.size(), false);
  std::map<std::string, QString> holders;
  for (std::size_t i = 0; i < checked.files.size(); ++i) {
    const RecoveredFile& f = checked.files[i];
    if (f.state == RecoveredFileState::kSound || f.foundUnder.isEmpty()) continue;
    moved[i] = true;
    holders[read_.set.files[i].name] = f.foundUnder;
    access.readFrom(read_.set.files[i].name, f.foundUnder.toStdString());
  }
  const recovery::SetCheck rest = withWhole(read_.set, lastCheck_, moved);
  std::vector<std::string> rebuilt;
  if (std::find(rest.fileSound.begin(), rest.fileSound.end(), false) != rest.fileSound.end()) {
    try {
      rebuilt = recovery::repairSet(read_, rest, sourceList(), access, 0);
    } catch (const recovery::Par2Error& e) {
      throw recoveryFailure(folder_,
                            words::text("Cannot repair: %1").arg(QString::fromUtf8(e.what())));
    }
  }

  // Every rebuilt file read back: its MD5 must be the set's, and its SHA-256 the split's where
  // a checksum file of the set lists it (the rebuilt one, or the one in the folder).
  std::map<std::string, integrity::Digest> sha256s;
  std::map<std::string, QByteArray> checksumTexts;
  for (const std::string& name : rebuilt) {
    const auto file = std::find_if(read_.set.files.begin(), read_.set.files.end(),
                                   [&](const recovery::SetFile& f) { return f.name == name; });
    AsideFiles::Written& written = access.writtenOf(name);
    const bool keepText =
        looksLikeChecksumFile(nameOf(name)) && file->length <= integrity::kLargestChecksumFile;
    recovery::Md5 md5;
    integrity::Sha256 sha;
    QByteArray text;
    QByteArray chunk;
    for (qint64 at = 0; at < file->length; at += chunk.size()) {
      chunk.resize(std::min(kChunk, file->length - at));
      written.file.readAt(at, chunk.data(), chunk.size());
      md5.update(std::as_bytes(std::span(chunk.constData(), std::size_t(chunk.size()))));
      sha.update(chunk);
      if (keepText) text += chunk;
    }
    if (written.file.length() != file->length || md5.finish() != file->fullHash) {
      throw recoveryFailure(
          paths::join(folder_, nameOf(name)),
          words::text("The repaired file does not match the MD5 of the recovery files."));
    }
    sha256s[name] = sha.finish();
    if (keepText) checksumTexts[name] = text;
  }
  for (const recovery::SetFile& f : read_.set.files) {
    const QString name = nameOf(f.name);
    if (!looksLikeChecksumFile(name)) continue;
    try {
      const auto text = checksumTexts.find(f.name);
      const auto holder = holders.find(f.name);
      const QString path = paths::join(folder_, holder != holders.end() ? holder->second : name);
      const std::vector<integrity::ChecksumEntry> entries = integrity::parseChecksumText(
          text != checksumTexts.end() ? text->second : checksumTextAt(files_, path));
      for (const integrity::ChecksumEntry& e : entries) {
        const auto got = sha256s.find(e.name.toStdString());
        if (got != sha256s.end() && got->second != e.digest) {
          throw recoveryFailure(paths::join(folder_, e.name), damagedPieceReason());
        }
      }
    } catch (const RuntimeFailure& failure) {
      if (failure.kind() == FailureKind::kDamagedPiece) throw;
      // A file that does not read as a checksum file vouches for nothing.
    }
  }
  // A rebuilt first piece hands its permissions on to the rebuilt file: those of a sound file of
  // the set, without the run bits (the split gives its pieces the source's).
  std::optional<int> setPermissions;
  for (std::size_t i = 0; i < read_.set.files.size() && !setPermissions; ++i) {
    if (!lastCheck_.fileSound[i]) continue;
    setPermissions = permissionsOfFile(paths::join(folder_, nameOf(read_.set.files[i].name)));
    if (setPermissions) *setPermissions &= ~0111;
  }
  for (const std::string& name : rebuilt) {
    AsideFiles::Written& written = access.writtenOf(name);
    if (setPermissions) files_.setPermissions(written.file.number(), *setPermissions);
    written.file.close();
  }
  for (const recovery::SetFile& f : read_.set.files) {
    if (const auto holder = holders.find(f.name); holder != holders.end()) {
      result.push_back({nameOf(f.name), paths::join(folder_, holder->second)});
    } else if (std::find(rebuilt.begin(), rebuilt.end(), f.name) != rebuilt.end()) {
      result.push_back({nameOf(f.name), access.writtenOf(f.name).path});
    }
  }
  return result;
}

}  // namespace chain

}  // namespace tesselon
