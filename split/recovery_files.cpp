// Recovery files beside a split's pieces, written with the PAR2 writer.
#include "split/recovery_files.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "recovery/par2_error.h"
#include "recovery/par2_packets.h"
#include "recovery/par2_set.h"
#include "recovery/par2_writer.h"
#include "split/earlier_set.h"
#include "split/split_run.h"
#include "staging/staged_files.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

constexpr int kMostNumbered = 999;
constexpr std::size_t kRecoveryMemory = 76 * 1024 * 1024;

RuntimeFailure badAmount(const QString& text) {
  return RuntimeFailure(
      u"split"_s, {},
      words::text("The recovery amount \"%1\" cannot be used. Give a share from 1% to 100% "
                  "(for example 5%) or the number of pieces that may be lost and still be "
                  "restored (a whole number from 1, for example 3).")
          .arg(text));
}

// True when the file `path` is a PAR2 file whose set lists `firstPiece`: a recovery file of
// the set that this split writes again.
bool isRecoveryFileOf(FileServices& files, const QString& path, const QString& firstPiece) {
  if (files.isLink(path) || !files.isFile(path)) return false;
  const std::string wanted = firstPiece.toStdString();
  try {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    OpenFileSource source(file);
    const recovery::ScanResult scan = recovery::scanPackets(source);
    for (const recovery::ScannedPacket& packet : scan.packets) {
      const auto* description = std::get_if<recovery::FileDescriptionPacket>(&packet.body);
      if (description != nullptr && description->name == wanted) return true;
    }
  } catch (const RuntimeFailure&) {
  } catch (const recovery::Par2Error&) {
  }
  return false;  // a file of the user's, or one that cannot be read: not ours to replace
}

// `stem` cut by whole characters, then `suffix`, so that its longest recovery file name fits a
// file name of 255 bytes.
QString fittedBase(const QString& stem, qint64 slices, const QString& suffix = {}) {
  qsizetype longest = 0;
  for (const QString& n : recoveryFileNames(u"x"_s, slices)) {
    longest = std::max(longest, n.toUtf8().size() - 1);
  }
  const qsizetype room = runfiles::kLongestName - longest - suffix.toUtf8().size();
  QString cut = stem;
  while (!cut.isEmpty() && cut.toUtf8().size() > room) {
    cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
  }
  return cut + suffix;
}

}  // namespace

qint64 RecoveryAmount::slicesFor(qint64 pieceFiles) const {
  switch (kind) {
    case Kind::kNone:
      return 0;
    case Kind::kShare:
      return std::max<qint64>(1, (pieceFiles * value + 99) / 100);
    case Kind::kCount:
      return value;
  }
  return 0;
}

RecoveryAmount recoveryAmountFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  RecoveryAmount amount;
  if (trimmed.isEmpty()) return amount;
  static const QRegularExpression form(u"^([0-9]{1,9})(%?)$"_s);
  const QRegularExpressionMatch match = form.match(trimmed);
  if (!match.hasMatch()) throw badAmount(text);
  const qint64 value = match.captured(1).toLongLong();
  if (match.captured(2).isEmpty()) {
    if (value < 1 || value > kMostRecoverySlices) throw badAmount(text);
    amount.kind = RecoveryAmount::Kind::kCount;
  } else {
    if (value < 1 || value > 100) throw badAmount(text);
    amount.kind = RecoveryAmount::Kind::kShare;
  }
  amount.value = value;
  return amount;
}

void checkRecovery(const RecoveryAmount& amount, const SplitPlan& plan) {
  if (!amount.any()) return;
  const qint64 pieceFiles = plan.pieces + 1;
  const qint64 slices = amount.slicesFor(pieceFiles);
  if (slices > pieceFiles) {
    throw RuntimeFailure(u"split"_s, {},
                         words::text("The pieces the recovery data can make up for (%1) are "
                                     "more than the pieces (%2). Give %2 or fewer.")
                             .arg(slices)
                             .arg(pieceFiles));
  }
  // The companions take a few slices more; the writer refuses a set that still overflows.
  if (pieceFiles > recovery::kMaxInputSlices - 16) {
    throw RuntimeFailure(u"split"_s, {},
                         words::text("Recovery data cannot be made for more than %1 pieces. "
                                     "Make the pieces larger.")
                             .arg(recovery::kMaxInputSlices - 16));
  }
}

QStringList recoveryFileNames(const QString& base, qint64 slices, std::uint32_t mostPerVolume) {
  const std::string stem = base.toStdString();
  QStringList names{base + u".par2"_s};
  for (const recovery::VolumeFile& v :
       recovery::planVolumes(stem, static_cast<std::uint32_t>(slices), 0,
                             recovery::VolumeScheme::kVariable, mostPerVolume)) {
    names.append(QString::fromStdString(v.name));
  }
  return names;
}

QString recoveryBaseNameFor(FileServices& files, const SplitPlan& plan, const QStringList& setNames,
                            qint64 slices, std::uint32_t mostPerVolume) {
  QSet<QString> taken;
  for (const QString& name : setNames) taken.insert(name.toCaseFolded());
  const QString firstPiece = plan.pieceName(1);
  // The files of a set of the same file whose scripts this split replaces go with it.
  std::vector<std::string> names;  // merge: filesOfReplacedScripts takes std types
  for (const QString& n : setNames) names.push_back(n.toStdString());
  const std::unordered_set<std::string> replaced =
      filesOfReplacedScripts(files, plan.outputFolder.toStdString(), plan.baseName.toStdString(),
                             firstPiece.toStdString(), names);
  auto free = [&](const QString& base) {
    if (base.isEmpty()) return false;
    for (const QString& name : recoveryFileNames(base, slices, mostPerVolume)) {
      // A hidden name is never listed, so no join would find the file under it.
      if (name.startsWith(u'.') || taken.contains(name.toCaseFolded())) return false;
      const QString path = paths::join(plan.outputFolder, name);
      if (!files.exists(path) && !files.isLink(path)) continue;
      if (replaced.contains(casefold::folded(name.toStdString()))) continue;  // merge:
      if (!isRecoveryFileOf(files, path, firstPiece)) return false;
    }
    return true;
  };
  for (const QString& base : {fittedBase(plan.baseName, slices), fittedBase(firstPiece, slices)}) {
    if (free(base)) return base;
  }
  QString stem = plan.baseName;
  while (stem.startsWith(u'.')) stem.remove(0, 1);
  if (stem.isEmpty()) stem = u"recovery"_s;
  for (int n = 2; n <= kMostNumbered; ++n) {
    const QString base = fittedBase(stem, slices, u"~%1"_s.arg(n));
    if (free(base)) return base;
  }
  throw RuntimeFailure(u"split"_s, paths::join(plan.outputFolder, plan.baseName + u".par2"_s),
                       words::text("No name is free for the recovery files."));
}

namespace {

qint64 sliceSizeFor(const std::vector<qint64>& pieceLengths) {
  qint64 largest = 4;
  for (qint64 length : pieceLengths) largest = std::max(largest, length);
  return (largest + 3) / 4 * 4;
}

// The recovery files are created as the writer first reaches them, and closed once it is done.
class StagedSink final : public recovery::RecoveryFileSink {
 public:
  StagedSink(FileServices& files, const std::function<FileNumber(const QString&)>& create)
      : files_(files), create_(create) {}
  void writeAt(const std::string& name, std::int64_t offset,
               std::span<const std::byte> bytes) override {
    auto it = open_.find(name);
    if (it == open_.end()) {
      it = open_.emplace(name, create_(QString::fromStdString(name))).first;
      order.push_back(it->second);
    }
    files_.seek(it->second, offset);
    files_.write(it->second, reinterpret_cast<const char*>(bytes.data()),
                 static_cast<qint64>(bytes.size()));
  }
  std::vector<FileNumber> order;

 private:
  FileServices& files_;
  const std::function<FileNumber(const QString&)>& create_;
  std::map<std::string, FileNumber> open_;
};

// The description's bytes for files of these names and lengths, as the writer will make it.
qint64 describedBytes(const std::vector<std::pair<std::string, std::int64_t>>& files,
                      qint64 sliceSize, const SplitPlan& plan) {
  try {
    return recovery::descriptionBytes(files, sliceSize, recovery::WriteOptions{}.creator);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure(
        u"split"_s, paths::join(plan.outputFolder, plan.baseName + u".par2"_s),
        words::text("The recovery data could not be made: %1")
            .arg(QString::fromStdString(error.what())));
  }
}

RuntimeFailure tooLargeVolume(const SplitPlan& plan, qint64 volumeBytes, qint64 mostFileBytes) {
  return RuntimeFailure(
      u"split"_s, paths::join(plan.outputFolder, plan.baseName + u".par2"_s),
      words::text("The recovery files do not fit the size limit: a file of one recovery slice "
                  "takes %1 bytes, over the limit of %2 bytes. Make the pieces smaller.")
          .arg(volumeBytes)
          .arg(mostFileBytes));
}

}  // namespace

qint64 smallestVolumeBytes(const PieceForm& form, const SplitPlan& plan, bool checksum) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  std::vector<qint64> lengths;
  qint64 sums = 0;  // the checksum file's bytes: a line for each piece and one for the source
  auto line = [](const QString& name) { return 64 + 2 + name.toUtf8().size() + 1; };
  for (qint64 n = 1; n <= plan.pieces + 1; ++n) {
    const qint64 length = form.header(plan, n).size() + plan.bytesOf(n);
    lengths.push_back(length);
    files.emplace_back(plan.pieceName(n).toStdString(), length);
    sums += line(plan.pieceName(n));
  }
  for (const CompanionFile& c : form.companions(plan, nullptr)) {
    files.emplace_back(c.name.toStdString(), c.content.size());
  }
  if (checksum) {
    // Named "NAME.sha256", or "NAME~N.sha256" beside another set's: counted at its longest.
    files.emplace_back((plan.baseName + u"~999.sha256"_s).toStdString(),
                       sums + line(plan.baseName));
  }
  const qint64 sliceSize = sliceSizeFor(lengths);
  return recovery::kRecoverySliceOverhead + sliceSize + describedBytes(files, sliceSize, plan);
}

void checkRecoveryWithin(const PieceForm& form, const SplitPlan& plan, bool checksum,
                         qint64 mostFileBytes) {
  const qint64 volume = smallestVolumeBytes(form, plan, checksum);
  if (volume > mostFileBytes) throw tooLargeVolume(plan, volume, mostFileBytes);
}

// A piece's hashes while the slice size is not known (a stream's piece): the file's MD5 and that
// of its first 16 KiB, and the CRC-32 of its bytes. A piece is one slice, so its slice's MD5 is
// the file's own before the zero padding: a copy of it waits, with the CRC, for the padding.
struct PendingPiece {
  static constexpr qint64 k16k = 16 * 1024;
  recovery::Md5 full, first16k;
  std::uint32_t crc = 0;
  qint64 length = 0;

  void add(std::span<const std::byte> bytes) {
    if (length < k16k) {
      first16k.update(bytes.first(
          static_cast<std::size_t>(std::min<qint64>(k16k - length, qint64(bytes.size())))));
    }
    full.update(bytes);
    crc = recovery::crc32Update(crc, bytes);
    length += static_cast<qint64>(bytes.size());
  }
};

// A piece hashed but for its slice's padding.
struct WaitingSlice {
  recovery::SetFile file;  // every hash but the slice's
  std::optional<recovery::Md5> slice;
  std::uint32_t crc = 0;

  recovery::SetFile complete(qint64 sliceSize) && {
    // An empty file has no slice (FileHasher gives it none either).
    if (file.length > 0) {
      slice->updateZeros(sliceSize - file.length);
      file.slices.push_back({slice->finish(), recovery::crc32Zeros(crc, sliceSize - file.length)});
    }
    return std::move(file);
  }
};

// Each piece's hasher while its bytes come in, and its hashes once done: a slot of its own for
// every piece, so that the workers never share one. A stream's pieces use the pending slots.
struct RecoveryObserver::Hashing {
  std::vector<std::unique_ptr<recovery::FileHasher>> hashers;
  std::vector<recovery::SetFile> hashed;
  // A stream's pieces grow these as they come, on several workers: under `grow`, in deques that
  // keep every other slot where it is meanwhile.
  std::deque<std::unique_ptr<PendingPiece>> pending;
  std::deque<WaitingSlice> waiting;
  std::mutex grow;

  std::unique_ptr<PendingPiece>& pendingOf(qint64 n) {
    std::lock_guard<std::mutex> lock(grow);
    if (static_cast<size_t>(n) > pending.size()) pending.resize(static_cast<size_t>(n));
    return pending[static_cast<size_t>(n - 1)];
  }
  WaitingSlice& waitingOf(qint64 n) {
    std::lock_guard<std::mutex> lock(grow);
    if (static_cast<size_t>(n) > waiting.size()) waiting.resize(static_cast<size_t>(n));
    return waiting[static_cast<size_t>(n - 1)];
  }
};

RecoveryObserver::RecoveryObserver(FileServices& files, const SplitPlan& plan,
                                   const std::vector<qint64>& pieceLengths, qint64 slices,
                                   qint64 mostFileBytes)
    : files_(files),
      plan_(plan),
      slices_(slices),
      sliceSize_(sliceSizeFor(pieceLengths)),
      mostFileBytes_(mostFileBytes),
      hashing_(std::make_unique<Hashing>()) {
  hashing_->hashers.resize(static_cast<size_t>(plan.pieces + 1));
  hashing_->hashed.resize(static_cast<size_t>(plan.pieces + 1));
}

RecoveryObserver::RecoveryObserver(FileServices& files, const SplitPlan& plan,
                                   const RecoveryAmount& amount, qint64 mostFileBytes)
    : files_(files),
      plan_(plan),
      slices_(0),
      sliceSize_(0),
      mostFileBytes_(mostFileBytes),
      amount_(amount),
      hashing_(std::make_unique<Hashing>()) {}

RecoveryObserver::~RecoveryObserver() = default;

void RecoveryObserver::add(qint64 n, qint64 offset, std::span<const std::byte> bytes) {
  try {
    if (sliceSize_ == 0) {
      std::unique_ptr<PendingPiece>& piece = hashing_->pendingOf(n);
      if (offset == 0) piece = std::make_unique<PendingPiece>();
      piece->add(bytes);
      return;
    }
    std::unique_ptr<recovery::FileHasher>& hasher = hashing_->hashers[static_cast<size_t>(n - 1)];
    if (offset == 0) hasher = std::make_unique<recovery::FileHasher>(sliceSize_);
    hasher->add(bytes);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure(
        u"split"_s, paths::join(plan_.outputFolder, plan_.pieceName(n)),
        words::text("The recovery data could not be made: %1")
            .arg(QString::fromStdString(error.what())));
  }
}

void RecoveryObserver::pieceDone(qint64 n) {
  const std::string name = plan_.pieceName(n).toStdString();
  if (sliceSize_ == 0) {
    try {
      std::unique_ptr<PendingPiece>& piece = hashing_->pendingOf(n);
      if (!piece) piece = std::make_unique<PendingPiece>();
      WaitingSlice& slice = hashing_->waitingOf(n);
      slice.slice.emplace(piece->full.copy());
      slice.crc = piece->crc;
      slice.file.length = piece->length;
      slice.file.fullHash = piece->full.finish();
      slice.file.hash16k = piece->first16k.finish();
      slice.file.fileId = recovery::fileIdOf(slice.file.hash16k, piece->length, name);
      slice.file.name = name;
      piece.reset();
    } catch (const recovery::Par2Error& error) {
      throw RuntimeFailure(
          u"split"_s, paths::join(plan_.outputFolder, plan_.pieceName(n)),
          words::text("The recovery data could not be made: %1")
              .arg(QString::fromStdString(error.what())));
    }
    return;
  }
  std::unique_ptr<recovery::FileHasher>& hasher = hashing_->hashers[static_cast<size_t>(n - 1)];
  if (!hasher) hasher = std::make_unique<recovery::FileHasher>(sliceSize_);
  hashing_->hashed[static_cast<size_t>(n - 1)] = hasher->finish(name);
  hasher.reset();
}

void RecoveryObserver::writeFiles(SplitSet& set) {

  if (sliceSize_ == 0) {
    // A stream's pieces are all in: the slice size and the count of slices can be chosen now, as
    // a split of a file of the same bytes chooses them.
    sliceSize_ = sliceSizeFor(set.pieceLengths);
    slices_ = amount_.slicesFor(plan_.pieces + 1);
    hashing_->hashed.clear();
    for (WaitingSlice& slice : hashing_->waiting) {
      hashing_->hashed.push_back(std::move(slice).complete(sliceSize_));
    }
    hashing_->waiting.clear();
  }
  std::vector<recovery::InputFile> inputs;
  std::vector<recovery::SetFile> hashed = std::move(hashing_->hashed);
  StagedFiles& staged = set.staged;
  for (qint64 n = 1; n <= plan_.pieces + 1; ++n) {
    const QString name = plan_.pieceName(n);
    inputs.push_back({name.toStdString(), set.pieceLengths[static_cast<size_t>(n - 1)],
                      [&staged, name](std::int64_t offset, std::span<std::byte> out) {
                        staged.readAt(name, offset, reinterpret_cast<char*>(out.data()),
                                      static_cast<qint64>(out.size()));
                      }});
  }
  try {
    for (const CompanionFile& c : set.companions) {
      const QByteArray* content = &c.content;
      const auto bytes = std::as_bytes(std::span(content->constData(), content->size()));
      inputs.push_back({c.name.toStdString(), content->size(),
                        [bytes](std::int64_t offset, std::span<std::byte> out) {
                          std::copy_n(bytes.begin() + offset, out.size(), out.begin());
                        }});
      recovery::FileHasher hasher(sliceSize_);
      hasher.add(bytes);
      hashed.push_back(hasher.finish(c.name.toStdString()));
    }
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure(
        u"split"_s, paths::join(plan_.outputFolder, plan_.baseName + u".par2"_s),
        words::text("The recovery data could not be made: %1")
            .arg(QString::fromStdString(error.what())));
  }
  recovery::WriteOptions options;
  // Within a limit on the files' size, the volumes hold what fits, and their names say so.
  std::uint32_t mostPerVolume = 0;
  if (mostFileBytes_ > 0) {
    std::vector<std::pair<std::string, std::int64_t>> described;
    for (const recovery::InputFile& input : inputs)
      described.emplace_back(input.name, input.length);
    const qint64 description = describedBytes(described, sliceSize_, plan_);
    mostPerVolume = recovery::mostSlicesPerVolume(mostFileBytes_, sliceSize_, description);
    if (mostPerVolume == 0) {
      throw tooLargeVolume(plan_, recovery::kRecoverySliceOverhead + sliceSize_ + description,
                           mostFileBytes_);
    }
    options.mostFileBytes = mostFileBytes_;
  }
  const QString base = recoveryBaseNameFor(files_, plan_, set.names, slices_, mostPerVolume);

  StagedSink sink(files_, set.create);
  options.recoveryCount = static_cast<std::uint32_t>(slices_);
  // The recovery windows and two batches of input windows: with what the split holds besides
  // (about 30 MiB), the peak stays well under 128 MiB whatever the piece size, and 5% of 200 KB
  // pieces are made in one pass.
  options.memoryBudget = kRecoveryMemory;
  // The pieces are read back side by side where the file services read on several threads.
  options.readThreads = files_.concurrentCopies() >= 2 ? 0 : 1;
  recovery::WrittenRecovery written;
  try {
    written =
        recovery::writeRecoveryFiles(base.toStdString(), inputs, hashed, sliceSize_, options, sink);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure(
        u"split"_s, paths::join(plan_.outputFolder, base + u".par2"_s),
        words::text("The recovery data could not be made: %1")
            .arg(QString::fromStdString(error.what())));
  }
  for (FileNumber number : sink.order) staged.close(number);
  names_ = QStringList{QString::fromStdString(written.indexName)};
  for (const recovery::VolumeFile& v : written.volumes) {
    names_.append(QString::fromStdString(v.name));
  }
  set.names.append(names_);
}

}  // namespace tesselon
