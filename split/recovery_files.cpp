// Recovery files beside a split's pieces, written with the PAR2 writer.
#include "split/recovery_files.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

namespace tesselon {

namespace {

constexpr int kMostNumbered = 999;
constexpr std::size_t kRecoveryMemory = 76 * 1024 * 1024;

RuntimeFailure badAmount(const std::string& text) {
  return RuntimeFailure(
      "split", {},
      words::text("The recovery amount \"%1\" cannot be used. Give a share from 1% to 100% "
                  "(for example 5%) or the number of pieces that may be lost and still be "
                  "restored (a whole number from 1, for example 3).")
          .arg(text));
}

// The length of the white space (as Unicode counts it: the ASCII controls \t to \r, U+0085, and
// the space, line and paragraph separators) that stands in UTF-8 `text` at `at`; 0 for none.
std::size_t spaceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  if (left == 0) return 0;
  if (byte(0) == ' ' || (byte(0) >= '\t' && byte(0) <= '\r')) return 1;
  if (left >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  const char32_t c =
      (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | char32_t(byte(2) & 0x3F);
  if ((byte(0) & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return 0;
  const bool space = c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000;
  return space ? 3 : 0;
}

// `text` without the white space at either end.
std::string_view trimmed(std::string_view text) {
  std::size_t from = 0;
  while (std::size_t n = spaceAt(text, from)) from += n;
  std::size_t to = text.size();
  for (;;) {
    // The space that ends at `to`, if any: its first byte is 1 to 3 bytes back.
    std::size_t cut = 0;
    for (std::size_t back = 1; back <= 3 && back <= to - from && cut == 0; ++back) {
      if (spaceAt(text, to - back) == back) cut = back;
    }
    if (cut == 0) break;
    to -= cut;
  }
  return text.substr(from, to - from);
}

// True when the file `path` is a PAR2 file whose set lists `firstPiece`: a recovery file of
// the set that this split writes again.
bool isRecoveryFileOf(FileServices& files, const std::string& path, const std::string& wanted) {
  if (files.isLink(path) || !files.isFile(path)) return false;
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
std::string fittedBase(const std::string& stem, std::int64_t slices,
                       const std::string& suffix = {}) {
  std::int64_t longest = 0;
  for (const std::string& n : recoveryFileNames("x", slices)) {
    longest = std::max(longest, std::ssize(n) - 1);
  }
  const std::int64_t room = runfiles::kLongestName - longest - std::ssize(suffix);
  std::string cut = stem;
  while (!cut.empty() && std::ssize(cut) > room) {
    // One character: its continuation bytes, then its first byte.
    while (cut.size() > 1 && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
      cut.pop_back();
    }
    cut.pop_back();
  }
  return cut + suffix;
}

}  // namespace

std::int64_t RecoveryAmount::slicesFor(std::int64_t pieceFiles) const {
  switch (kind) {
    case Kind::kNone:
      return 0;
    case Kind::kShare:
      return std::max<std::int64_t>(1, (pieceFiles * value + 99) / 100);
    case Kind::kCount:
      return value;
  }
  return 0;
}

RecoveryAmount recoveryAmountFromText(const std::string& text) {
  // One to nine digits, then a "%" for a share.
  const std::string_view form = trimmed(text);
  RecoveryAmount amount;
  if (form.empty()) return amount;
  const bool share = form.back() == '%';
  const std::string_view digits = share ? form.substr(0, form.size() - 1) : form;
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw badAmount(text);
  }
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (!share) {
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
  const std::int64_t pieceFiles = plan.pieces + 1;
  const std::int64_t slices = amount.slicesFor(pieceFiles);
  if (slices > pieceFiles) {
    throw RuntimeFailure("split", {},
                         words::text("The pieces the recovery data can make up for (%1) are "
                                     "more than the pieces (%2). Give %2 or fewer.")
                             .arg(slices)
                             .arg(pieceFiles));
  }
  // The companions take a few slices more; the writer refuses a set that still overflows.
  if (pieceFiles > recovery::kMaxInputSlices - 16) {
    throw RuntimeFailure("split", {},
                         words::text("Recovery data cannot be made for more than %1 pieces. "
                                     "Make the pieces larger.")
                             .arg(recovery::kMaxInputSlices - 16));
  }
}

std::vector<std::string> recoveryFileNames(const std::string& base, std::int64_t slices,
                                           std::uint32_t mostPerVolume) {
  std::vector<std::string> names{base + ".par2"};
  for (const recovery::VolumeFile& v :
       recovery::planVolumes(base, static_cast<std::uint32_t>(slices), 0,
                             recovery::VolumeScheme::kVariable, mostPerVolume)) {
    names.push_back(v.name);
  }
  return names;
}

std::string recoveryBaseNameFor(FileServices& files, const SplitPlan& plan,
                                const std::vector<std::string>& setNames, std::int64_t slices,
                                std::uint32_t mostPerVolume) {
  std::set<std::string> taken;
  for (const std::string& name : setNames) taken.insert(casefold::folded(name));
  const std::string firstPiece = plan.pieceName(1);
  // The files of a set of the same file whose scripts this split replaces go with it.
  std::set<std::string> replaced;
  {
    for (const std::string& name : filesOfReplacedScripts(files, plan.outputFolder, plan.baseName,
                                                          firstPiece, setNames)) {
      replaced.insert(name);
    }
  }
  auto free = [&](const std::string& base) {
    if (base.empty()) return false;
    for (const std::string& name : recoveryFileNames(base, slices, mostPerVolume)) {
      // A hidden name is never listed, so no join would find the file under it.
      const std::string folded = casefold::folded(name);
      if (name.starts_with('.') || taken.contains(folded)) return false;
      const std::string path = paths::join(plan.outputFolder, name);
      if (!files.exists(path) && !files.isLink(path)) continue;
      if (replaced.contains(folded)) continue;
      if (!isRecoveryFileOf(files, path, firstPiece)) return false;
    }
    return true;
  };
  for (const std::string& base :
       {fittedBase(plan.baseName, slices), fittedBase(firstPiece, slices)}) {
    if (free(base)) return base;
  }
  std::string stem = plan.baseName;
  stem.erase(0, stem.find_first_not_of('.'));
  if (stem.empty()) stem = "recovery";
  for (int n = 2; n <= kMostNumbered; ++n) {
    const std::string base = fittedBase(stem, slices, "~" + std::to_string(n));
    if (free(base)) return base;
  }
  throw RuntimeFailure("split", paths::join(plan.outputFolder, plan.baseName + ".par2"),
                       words::text("No name is free for the recovery files."));
}

namespace {

std::int64_t sliceSizeFor(const std::vector<std::int64_t>& pieceLengths) {
  std::int64_t largest = 4;
  for (std::int64_t length : pieceLengths) largest = std::max(largest, length);
  return (largest + 3) / 4 * 4;
}

// The recovery files are created as the writer first reaches them, and closed once it is done.
class StagedSink final : public recovery::RecoveryFileSink {
 public:
  StagedSink(FileServices& files, const std::function<FileNumber(const std::string&)>& create)
      : files_(files), create_(create) {}
  void writeAt(const std::string& name, std::int64_t offset,
               std::span<const std::byte> bytes) override {
    auto it = open_.find(name);
    if (it == open_.end()) {
      it = open_.emplace(name, create_(name)).first;
      order.push_back(it->second);
    }
    files_.seek(it->second, offset);
    files_.write(it->second, reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::int64_t>(bytes.size()));
  }
  std::vector<FileNumber> order;

 private:
  FileServices& files_;
  const std::function<FileNumber(const std::string&)>& create_;
  std::map<std::string, FileNumber> open_;
};

// The description's bytes for files of these names and lengths, as the writer will make it.
std::int64_t describedBytes(const std::vector<std::pair<std::string, std::int64_t>>& files,
                            std::int64_t sliceSize, const SplitPlan& plan) {
  try {
    return recovery::descriptionBytes(files, sliceSize, recovery::WriteOptions{}.creator);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure("split", paths::join(plan.outputFolder, plan.baseName + ".par2"),
                         words::text("The recovery data could not be made: %1").arg(error.what()));
  }
}

RuntimeFailure tooLargeVolume(const SplitPlan& plan, std::int64_t volumeBytes,
                              std::int64_t mostFileBytes) {
  return RuntimeFailure(
      "split", paths::join(plan.outputFolder, plan.baseName + ".par2"),
      words::text("The recovery files do not fit the size limit: a file of one recovery slice "
                  "takes %1 bytes, over the limit of %2 bytes. Make the pieces smaller.")
          .arg(volumeBytes)
          .arg(mostFileBytes));
}

}  // namespace

std::int64_t smallestVolumeBytes(const PieceForm& form, const SplitPlan& plan, bool checksum) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  std::vector<std::int64_t> lengths;
  std::int64_t sums = 0;  // the checksum file's bytes: a line for each piece and one for the source
  auto line = [](const std::string& name) { return 64 + 2 + std::ssize(name) + 1; };
  for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) {
    const std::int64_t length = std::ssize(form.header(plan, n)) + plan.bytesOf(n);
    lengths.push_back(length);
    files.emplace_back(plan.pieceName(n), length);
    sums += line(plan.pieceName(n));
  }
  for (const CompanionFile& c : form.companions(plan, nullptr)) {
    files.emplace_back(c.name, std::ssize(c.content));
  }
  if (checksum) {
    // Named "NAME.sha256", or "NAME~N.sha256" beside another set's: counted at its longest.
    files.emplace_back(plan.baseName + "~999.sha256", sums + line(plan.baseName));
  }
  const std::int64_t sliceSize = sliceSizeFor(lengths);
  return recovery::kRecoverySliceOverhead + sliceSize + describedBytes(files, sliceSize, plan);
}

void checkRecoveryWithin(const PieceForm& form, const SplitPlan& plan, bool checksum,
                         std::int64_t mostFileBytes) {
  const std::int64_t volume = smallestVolumeBytes(form, plan, checksum);
  if (volume > mostFileBytes) throw tooLargeVolume(plan, volume, mostFileBytes);
}

// A piece's hashes while the slice size is not known (a stream's piece): the file's MD5 and that
// of its first 16 KiB, and the CRC-32 of its bytes. A piece is one slice, so its slice's MD5 is
// the file's own before the zero padding: a copy of it waits, with the CRC, for the padding.
struct PendingPiece {
  static constexpr std::int64_t k16k = 16 * 1024;
  recovery::Md5 full, first16k;
  std::uint32_t crc = 0;
  std::int64_t length = 0;

  void add(std::span<const std::byte> bytes) {
    if (length < k16k) {
      first16k.update(bytes.first(static_cast<std::size_t>(
          std::min<std::int64_t>(k16k - length, std::int64_t(bytes.size())))));
    }
    full.update(bytes);
    crc = recovery::crc32Update(crc, bytes);
    length += static_cast<std::int64_t>(bytes.size());
  }
};

// A piece hashed but for its slice's padding.
struct WaitingSlice {
  recovery::SetFile file;  // every hash but the slice's
  std::optional<recovery::Md5> slice;
  std::uint32_t crc = 0;

  recovery::SetFile complete(std::int64_t sliceSize) && {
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

  std::unique_ptr<PendingPiece>& pendingOf(std::int64_t n) {
    std::lock_guard<std::mutex> lock(grow);
    if (static_cast<size_t>(n) > pending.size()) pending.resize(static_cast<size_t>(n));
    return pending[static_cast<size_t>(n - 1)];
  }
  WaitingSlice& waitingOf(std::int64_t n) {
    std::lock_guard<std::mutex> lock(grow);
    if (static_cast<size_t>(n) > waiting.size()) waiting.resize(static_cast<size_t>(n));
    return waiting[static_cast<size_t>(n - 1)];
  }
};

RecoveryObserver::RecoveryObserver(FileServices& files, const SplitPlan& plan,
                                   const std::vector<std::int64_t>& pieceLengths,
                                   std::int64_t slices, std::int64_t mostFileBytes)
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
                                   const RecoveryAmount& amount, std::int64_t mostFileBytes)
    : files_(files),
      plan_(plan),
      slices_(0),
      sliceSize_(0),
      mostFileBytes_(mostFileBytes),
      amount_(amount),
      hashing_(std::make_unique<Hashing>()) {}

RecoveryObserver::~RecoveryObserver() = default;

void RecoveryObserver::add(std::int64_t n, std::int64_t offset, std::span<const std::byte> bytes) {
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
    throw RuntimeFailure("split", paths::join(plan_.outputFolder, plan_.pieceName(n)),
                         words::text("The recovery data could not be made: %1").arg(error.what()));
  }
}

void RecoveryObserver::pieceDone(std::int64_t n) {
  const std::string name = plan_.pieceName(n);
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
          "split", paths::join(plan_.outputFolder, plan_.pieceName(n)),
          words::text("The recovery data could not be made: %1").arg(error.what()));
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
  for (std::int64_t n = 1; n <= plan_.pieces + 1; ++n) {
    const std::string name = plan_.pieceName(n);
    inputs.push_back({name, set.pieceLengths[static_cast<size_t>(n - 1)],
                      [&staged, name](std::int64_t offset, std::span<std::byte> out) {
                        staged.readAt(name, offset, reinterpret_cast<char*>(out.data()),
                                      static_cast<std::int64_t>(out.size()));
                      }});
  }
  try {
    for (const CompanionFile& c : set.companions) {
      const std::string* content = &c.content;
      const auto bytes = std::as_bytes(std::span(content->data(), content->size()));
      inputs.push_back(
          {c.name, std::ssize(*content), [bytes](std::int64_t offset, std::span<std::byte> out) {
             std::copy_n(bytes.begin() + offset, out.size(), out.begin());
           }});
      recovery::FileHasher hasher(sliceSize_);
      hasher.add(bytes);
      hashed.push_back(hasher.finish(c.name));
    }
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure("split", paths::join(plan_.outputFolder, plan_.baseName + ".par2"),
                         words::text("The recovery data could not be made: %1").arg(error.what()));
  }
  recovery::WriteOptions options;
  // Within a limit on the files' size, the volumes hold what fits, and their names say so.
  std::uint32_t mostPerVolume = 0;
  if (mostFileBytes_ > 0) {
    std::vector<std::pair<std::string, std::int64_t>> described;
    for (const recovery::InputFile& input : inputs)
      described.emplace_back(input.name, input.length);
    const std::int64_t description = describedBytes(described, sliceSize_, plan_);
    mostPerVolume = recovery::mostSlicesPerVolume(mostFileBytes_, sliceSize_, description);
    if (mostPerVolume == 0) {
      throw tooLargeVolume(plan_, recovery::kRecoverySliceOverhead + sliceSize_ + description,
                           mostFileBytes_);
    }
    options.mostFileBytes = mostFileBytes_;
  }
  const std::string base = recoveryBaseNameFor(files_, plan_, set.names, slices_, mostPerVolume);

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
    written = recovery::writeRecoveryFiles(base, inputs, hashed, sliceSize_, options, sink);
  } catch (const recovery::Par2Error& error) {
    throw RuntimeFailure("split", paths::join(plan_.outputFolder, base + ".par2"),
                         words::text("The recovery data could not be made: %1").arg(error.what()));
  }
  for (FileNumber number : sink.order) staged.close(number);
  names_ = {written.indexName};
  for (const recovery::VolumeFile& v : written.volumes) names_.push_back(v.name);
  set.names.insert(set.names.end(), names_.begin(), names_.end());
}

}  // namespace tesselon
