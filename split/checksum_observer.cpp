// The checksum file from the pieces' bytes.
#include "split/checksum_observer.h"

#include "integrity/checksum_file.h"
#include "split/checksum_naming.h"
#include "split/split_run.h"

namespace tesselon {

ChecksumObserver::ChecksumObserver(FileServices& files, const SplitPlan& plan)
    : files_(files),
      plan_(plan),
      hashers_(static_cast<size_t>(plan.pieces + 1)),
      digests_(static_cast<size_t>(plan.pieces + 1)) {}

void ChecksumObserver::add(qint64 n, qint64 offset, std::span<const std::byte> bytes) {
  // Only a stream's pieces come beyond the count the plan had at the start, one at a time.
  if (static_cast<size_t>(n) > hashers_.size()) {
    hashers_.resize(static_cast<size_t>(n));
    digests_.resize(static_cast<size_t>(n));
  }
  std::unique_ptr<integrity::Sha256>& hasher = hashers_[static_cast<size_t>(n - 1)];
  if (offset == 0) hasher = std::make_unique<integrity::Sha256>();
  hasher->update(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ChecksumObserver::pieceDone(qint64 n) {
  if (static_cast<size_t>(n) > hashers_.size()) {
    hashers_.resize(static_cast<size_t>(n));
    digests_.resize(static_cast<size_t>(n));
  }
  std::unique_ptr<integrity::Sha256>& hasher = hashers_[static_cast<size_t>(n - 1)];
  // A piece file of no bytes at all was never added to.
  digests_[static_cast<size_t>(n - 1)] = hasher ? hasher->finish() : integrity::Sha256().finish();
  hasher.reset();
}

void ChecksumObserver::addCompanions(SplitSet& set) {
  integrity::ChainChecksums sums;
  for (qint64 n = 1; n <= plan_.pieces + 1; ++n) {
    sums.pieces.push_back({plan_.pieceName(n), digests_[static_cast<size_t>(n - 1)]});
  }
  sums.original = {plan_.baseName, *set.source};
  name_ = checksumNameFor(files_, plan_, set.names);
  set.names.append(name_);
  set.companions.push_back({name_, integrity::checksumText(sums.entries())});
}

}  // namespace tesselon
