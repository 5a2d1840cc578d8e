// The checksum file from the pieces' bytes.
#include "split/checksum_observer.h"

#include "integrity/checksum_file.h"
#include "split/checksum_naming.h"
#include "split/split_run.h"

namespace tesselon {

ChecksumObserver::ChecksumObserver(FileServices& files, const SplitPlan& plan)
    : files_(files), plan_(plan), slots_(static_cast<size_t>(plan.pieces + 1)) {}

ChecksumObserver::Slot& ChecksumObserver::slot(std::int64_t n) {
  // Only a stream's pieces come beyond the count the plan had at the start.
  std::lock_guard<std::mutex> lock(grow_);
  if (static_cast<size_t>(n) > slots_.size()) slots_.resize(static_cast<size_t>(n));
  return slots_[static_cast<size_t>(n - 1)];
}

void ChecksumObserver::add(std::int64_t n, std::int64_t offset, std::span<const std::byte> bytes) {
  std::unique_ptr<integrity::Sha256>& hasher = slot(n).hasher;
  if (offset == 0) hasher = std::make_unique<integrity::Sha256>();
  hasher->update(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ChecksumObserver::pieceDone(std::int64_t n) {
  Slot& piece = slot(n);
  // A piece file of no bytes at all was never added to.
  piece.digest = piece.hasher ? piece.hasher->finish() : integrity::Sha256().finish();
  piece.hasher.reset();
}

void ChecksumObserver::addCompanions(SplitSet& set) {
  integrity::ChainChecksums sums;
  for (std::int64_t n = 1; n <= plan_.pieces + 1; ++n) {
    sums.pieces.push_back({plan_.pieceName(n), slots_[static_cast<size_t>(n - 1)].digest});
  }
  sums.original = {plan_.baseName, *set.source};
  name_ = checksumNameFor(files_, plan_, set.names);
  set.names.push_back(name_);
  set.companions.push_back({name_, integrity::checksumText(sums.entries())});
}

}  // namespace tesselon
