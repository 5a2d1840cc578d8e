// The copies of a chain's pieces into the rebuilt file.
#include "join/piece_copies.h"

#include <algorithm>

namespace chain {
namespace {

constexpr int kMostWorkers = 4;
// Open files left to the rest of the join (the output, the checksum file) when the pieces in
// flight are many.
constexpr qint64 kRoomForOthers = 64;

int copyWorkers(FileServices& files) {
  return files.concurrentCopies() < 2 ? 0 : std::min(kMostWorkers, files.concurrentCopies());
}

}  // namespace

PieceCopies::PieceCopies(FileServices& files, FileNumber output, bool flush,
                         std::exception_ptr failure)
    : files_(files),
      queue_(files, failure ? 0 : copyWorkers(files)),
      output_(output),
      flush_(flush),
      failure_(std::move(failure)) {}

void PieceCopies::cancel() {
  queue_.cancel();
  for (Copy& copy : copies_) copy.piece.closeQuietly();
}

void PieceCopies::keep(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
}

void PieceCopies::start(FollowedPiece& piece) {
  Copy copy{-1, {}, nextOffset_, piece.dataBytes};
  nextOffset_ += piece.dataBytes;
  if (failure_) {
    piece.file.closeQuietly();
    copies_.push_back(std::move(copy));
    return;
  }
  while (waited_ < copies_.size() && files_.filesLeftToOpen() <= kRoomForOthers) waitNext();
  try {
    copy.ticket = queue_.add(
        {piece.file.number(), piece.dataOffset, output_, copy.offset, piece.dataBytes, flush_});
    copy.piece = std::move(piece.file);
  } catch (...) {
    keep(std::current_exception());  // run on this thread (no workers), the copy failed here
  }
  copies_.push_back(std::move(copy));
}

void PieceCopies::waitNext() {
  Copy& copy = copies_[waited_++];
  try {
    if (copy.ticket >= 0) queue_.wait(copy.ticket);
    copy.piece.close();
  } catch (...) {
    copy.piece.closeQuietly();
    keep(std::current_exception());
  }
}

void PieceCopies::finish(const std::vector<FollowedPiece>& pieces,
                         const std::optional<std::vector<integrity::Digest>>& digests, qint64 total,
                         const std::function<void(qint64 done, qint64 total)>& progress) {
  qint64 done = 0;
  std::vector<qint64> checks;
  for (size_t i = 0; i < copies_.size(); ++i) {
    if (i >= waited_) waitNext();
    if (failure_) break;
    if (digests) {
      // Only once its copy is done: the check reads the piece's data back from the output.
      const FollowedPiece& piece = pieces[i];
      const integrity::Digest& digest = (*digests)[i];
      const qint64 offset = copies_[i].offset;
      CopyQueue::Job check;
      check.then = [this, &piece, &digest, offset] {
        checkRebuiltPiece(files_, output_, offset, piece, digest);
      };
      checks.push_back(queue_.add(check));
    } else {
      done += copies_[i].bytes;
      if (progress) progress(done, total);
    }
  }
  for (size_t i = 0; i < checks.size() && !failure_; ++i) {
    try {
      queue_.wait(checks[i]);
    } catch (...) {
      keep(std::current_exception());
      break;
    }
    done += copies_[i].bytes;
    if (progress) progress(done, total);
  }
  if (failure_) {
    queue_.cancel();
    std::rethrow_exception(failure_);
  }
  if (progress && copies_.empty()) progress(0, 0);
}

}  // namespace chain
