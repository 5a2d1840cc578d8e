// Recovery files beside a split's pieces, written with the PAR2 writer.
#include "split/recovery_files.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <string>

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
#include "split/staged_files.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

constexpr int kMostNumbered = 999;
constexpr std::size_t kRecoveryMemory = 76 * 1024 * 1024;

RuntimeFailure badAmount(const QString& text) {
  return RuntimeFailure(
      u"split"_s, {},
      u"復元データの量「"_s + text +
          u"」は使えません。1% から 100% までの割合 (例: 5%) か、失われても"
          u"復元できる分割ファイルの数 (1 以上の整数、例: 3) を指定してください。"_s);
}

// A file of the folder read as the packet scanner asks, through one open file.
class OpenFileSource final : public recovery::ByteSource {
 public:
  explicit OpenFileSource(OpenFile& file) : file_(file), size_(file.length()) {}
  std::int64_t size() const override { return size_; }
  void readAt(std::int64_t offset, std::span<std::byte> out) const override {
    if (out.empty()) return;
    file_.readAt(offset, reinterpret_cast<char*>(out.data()), static_cast<qint64>(out.size()));
  }

 private:
  OpenFile& file_;
  std::int64_t size_;
};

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
                         u"復元データで補える分割ファイルの数 (%1) が、分割ファイルの数 (%2) "
                         u"より多くなっています。%2 以下を指定してください。"_s.arg(slices)
                             .arg(pieceFiles));
  }
  // The companions take a few slices more; the writer refuses a set that still overflows.
  if (pieceFiles > recovery::kMaxInputSlices - 16) {
    throw RuntimeFailure(u"split"_s, {},
                         u"分割ファイルが %1 個を超えるため、復元データを作れません。分割ファイル"
                         u"を大きくしてください。"_s.arg(recovery::kMaxInputSlices - 16));
  }
}

QStringList recoveryFileNames(const QString& base, qint64 slices) {
  const std::string stem = base.toStdString();
  QStringList names{base + u".par2"_s};
  for (const recovery::VolumeFile& v : recovery::planVolumes(
           stem, static_cast<std::uint32_t>(slices), 0, recovery::VolumeScheme::kVariable)) {
    names.append(QString::fromStdString(v.name));
  }
  return names;
}

QString recoveryBaseNameFor(FileServices& files, const SplitPlan& plan, const QStringList& setNames,
                            qint64 slices) {
  QSet<QString> taken;
  for (const QString& name : setNames) taken.insert(name.toCaseFolded());
  const QString firstPiece = plan.pieceName(1);
  // The files of a set of the same file whose scripts this split replaces go with it.
  const QSet<QString> replaced =
      filesOfReplacedScripts(files, plan.outputFolder, plan.baseName, firstPiece, setNames);
  auto free = [&](const QString& base) {
    if (base.isEmpty()) return false;
    for (const QString& name : recoveryFileNames(base, slices)) {
      // A hidden name is never listed, so no join would find the file under it.
      if (name.startsWith(u'.') || taken.contains(name.toCaseFolded())) return false;
      const QString path = paths::join(plan.outputFolder, name);
      if (!files.exists(path) && !files.isLink(path)) continue;
      if (replaced.contains(name.toCaseFolded())) continue;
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
                       u"復元データのファイルに使える名前がありません。"_s);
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

}  // namespace

// Each piece's hasher while its bytes come in, and its hashes once done: a slot of its own for
// every piece, so that the workers never share one.
struct RecoveryObserver::Hashing {
  std::vector<std::unique_ptr<recovery::FileHasher>> hashers;
  std::vector<recovery::SetFile> hashed;
};

RecoveryObserver::RecoveryObserver(FileServices& files, const SplitPlan& plan,
                                   const std::vector<qint64>& pieceLengths, qint64 slices)
    : files_(files),
      plan_(plan),
      slices_(slices),
      sliceSize_(sliceSizeFor(pieceLengths)),
      hashing_(std::make_unique<Hashing>()) {
  hashing_->hashers.resize(static_cast<size_t>(plan.pieces + 1));
  hashing_->hashed.resize(static_cast<size_t>(plan.pieces + 1));
}

RecoveryObserver::~RecoveryObserver() = default;

void RecoveryObserver::add(qint64 n, qint64 offset, std::span<const std::byte> bytes) {
  std::unique_ptr<recovery::FileHasher>& hasher = hashing_->hashers[static_cast<size_t>(n - 1)];
  try {
    if (offset == 0) hasher = std::make_unique<recovery::FileHasher>(sliceSize_);
    hasher->add(bytes);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure(
        u"split"_s, paths::join(plan_.outputFolder, plan_.pieceName(n)),
        u"復元データを作れませんでした: "_s + QString::fromStdString(error.what()));
  }
}

void RecoveryObserver::pieceDone(qint64 n) {
  std::unique_ptr<recovery::FileHasher>& hasher = hashing_->hashers[static_cast<size_t>(n - 1)];
  if (!hasher) hasher = std::make_unique<recovery::FileHasher>(sliceSize_);
  hashing_->hashed[static_cast<size_t>(n - 1)] = hasher->finish(plan_.pieceName(n).toStdString());
  hasher.reset();
}

void RecoveryObserver::writeFiles(SplitSet& set) {
  const QString base = recoveryBaseNameFor(files_, plan_, set.names, slices_);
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
        u"split"_s, paths::join(plan_.outputFolder, base + u".par2"_s),
        u"復元データを作れませんでした: "_s + QString::fromStdString(error.what()));
  }

  StagedSink sink(files_, set.create);
  recovery::WriteOptions options;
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
        u"復元データを作れませんでした: "_s + QString::fromStdString(error.what()));
  }
  for (FileNumber number : sink.order) staged.close(number);
  names_ = QStringList{QString::fromStdString(written.indexName)};
  for (const recovery::VolumeFile& v : written.volumes) {
    names_.append(QString::fromStdString(v.name));
  }
  set.names.append(names_);
}

}  // namespace tesselon
