// What the split writes beside the pieces from the pieces' own bytes: the checksum file, the
// recovery files. Each is a PieceObserver. The worker that writes a piece hands each chunk to
// every observer from its own buffer as it writes it (a stream's, whose end piece gets its header
// only at the end, reads each finished piece back once), so that every byte of a piece passes
// through the program once whatever the observers make of it; once every piece is in, each
// observer adds its files to the set. Another kind of file beside the pieces is one more observer
// here in split/.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "integrity/sha256.h"
#include "platform/file_services.h"

namespace tesselon {

struct SplitPlan;
struct CompanionFile;
class StagedFiles;

// The files of a split as the observers complete them, once every piece is written.
struct SplitSet {
  const SplitPlan& plan;
  // The length of each piece file, header and data: pieceLengths[n - 1] for piece n.
  const std::vector<std::int64_t>& pieceLengths;
  // The source's digest, taken in one pass beside the pieces; null when no observer asked for it.
  const integrity::Digest* source = nullptr;
  // Every name the set takes so far (pieces, companions, observers' files): what a name chosen
  // now must differ from.
  std::vector<std::string> names;
  // The files beside the pieces: the form's (restore scripts), then the observers' (the checksum
  // file), in the order they are written.
  std::vector<CompanionFile> companions;
  // Creates a staged file of the set that a user may start from (staging/staged_files.h), with the
  // source's permission bits; it is closed through `staged` once complete.
  std::function<FileNumber(const std::string& name)> create;
  StagedFiles& staged;
};

class PieceObserver {
 public:
  virtual ~PieceObserver() = default;

  // Whether the observer needs the source's digest (SplitSet::source).
  virtual bool wantsSourceDigest() const { return false; }

  // The bytes of piece n's file at `offset` (its header first), front to back, each byte once,
  // then pieceDone(n); on the worker thread that writes the piece, each chunk once it is written,
  // so for several pieces at once on different threads, and for one piece always on one thread.
  // `bytes` is the worker's buffer, valid during the call. What these throw fails the split (and
  // stops it). The pieces of a stream, whose count is known only at its end, come as they are
  // finished, a few at once on different threads, numbered beyond the plan's count as it stood when
  // the observer was made: it grows its book as they come, safely against the other threads.
  virtual void add(std::int64_t n, std::int64_t offset, std::span<const std::byte> bytes) = 0;
  virtual void pieceDone(std::int64_t n) = 0;

  // On the calling thread, once every piece is written and the source is known to have stayed as
  // it was, the observers in order. First each adds the companions it makes to `set` (names and
  // contents; they are written for it), then each writes files that describe the whole set,
  // companions included, through `set.create`, adding their names to `set.names`.
  virtual void addCompanions(SplitSet& set) { (void)set; }
  virtual void writeFiles(SplitSet& set) { (void)set; }
};

}  // namespace tesselon
