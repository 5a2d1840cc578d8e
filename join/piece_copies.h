// The copies of a chain's pieces into the rebuilt file, begun while the walk along the chain
// goes on, so that reading the headers costs no time of its own.
//
// Each piece's data goes to its own place in the output, on a few worker threads; a piece stays
// open from the walk until its copy is done, and the walk waits for the oldest copies when the
// process has little room left for open files. The first failure stops further copies and is
// kept until finish(), so that a chain which then proves broken is told as broken. With the
// split's checksum file, each piece's header and the data as it stands in the output are
// checked against the piece's digest once the copy is done: what is checked is the rebuilt file.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "integrity/sha256.h"
#include "join/chain_checksums.h"
#include "platform/copy_queue.h"
#include "platform/file_services.h"
#include "platform/open_file.h"

namespace chain {

class PieceCopies {
 public:
  // Copies into the open file `output`; with `flush`, each piece's bytes start for the disk as
  // soon as they are in. `failure`, when set, is kept as if the first copy had failed with it
  // (the output could not be opened): nothing is copied then.
  PieceCopies(FileServices& files, FileNumber output, bool flush,
              std::exception_ptr failure = nullptr);
  ~PieceCopies() { cancel(); }

  // Drops the copies not begun and returns once none runs, closing every piece; never throws.
  void cancel();

  // Begins the copy of the piece the walk has just taken, right after the pieces before it,
  // taking its open file. A PieceTaken for followAndCheck.
  void start(FollowedPiece& piece);

  // For a chain followed to its end: waits for every copy, checks each piece against its digest
  // where `digests` are given (one per piece started, in order, naming `pieces[i].path` when it
  // differs), and tells `progress` the bytes done of `total` as pieces complete. Rethrows the
  // first failure.
  void finish(const std::vector<FollowedPiece>& pieces,
              const std::optional<std::vector<integrity::Digest>>& digests, qint64 total,
              const std::function<void(qint64 done, qint64 total)>& progress);

 private:
  struct Copy {
    qint64 ticket = -1;  // -1: nothing to wait for
    OpenFile piece;      // open until the copy is done
    qint64 offset = 0;   // where its data goes in the output
    qint64 bytes = 0;
  };
  // Waits for the oldest copy not yet waited for, keeping a failure.
  void waitNext();
  void keep(std::exception_ptr failure);

  FileServices& files_;
  CopyQueue queue_;
  FileNumber output_;
  bool flush_;
  std::vector<Copy> copies_;  // every piece started, in chain order
  size_t waited_ = 0;         // copies_[0, waited_) are done
  qint64 nextOffset_ = 0;
  std::exception_ptr failure_;
};

}  // namespace chain
