// The checksum file beside the pieces, in the format of sha256sum: a line for every piece file,
// then one for the source, taken from the pieces' bytes as the workers read them back.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "integrity/sha256.h"
#include "split/piece_observer.h"

namespace tesselon {

class ChecksumObserver final : public PieceObserver {
 public:
  // For the pieces of `plan`, in the folder of `files`.
  ChecksumObserver(FileServices& files, const SplitPlan& plan);

  bool wantsSourceDigest() const override { return true; }
  void add(std::int64_t n, std::int64_t offset, std::span<const std::byte> bytes) override;
  void pieceDone(std::int64_t n) override;
  // Adds the checksum file, named by checksumNameFor against set.names (split/checksum_naming.h).
  void addCompanions(SplitSet& set) override;

  // The checksum file's name, once addCompanions() chose it.
  const std::string& name() const { return name_; }

 private:
  FileServices& files_;
  const SplitPlan& plan_;
  // Piece n's hasher while it is read, its digest once done: each piece's own slot, so that the
  // workers never share one. A stream's pieces add slots as they come, on several workers: the
  // slots grow under `grow_`, and a deque keeps the others where they are meanwhile.
  struct Slot {
    std::unique_ptr<integrity::Sha256> hasher;
    integrity::Digest digest;
  };
  Slot& slot(std::int64_t n);
  std::deque<Slot> slots_;
  std::mutex grow_;
  std::string name_;
};

}  // namespace tesselon
