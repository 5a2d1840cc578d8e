// Piece data on its way through the copy queue (staging/copy_queue.h), a few files at a time and
// finished in the order they were added: the one pipeline of a split's pieces, a stream's pieces
// and a join's rebuilt file.
//
// Each file's copy job is queued as soon as the file is ready; once `mostUnderWay` are under
// way, the oldest is waited for before add() returns, so that the files held open stay few and
// the caller's reports (progress, a staged file closed) come in order. What a job threw is
// thrown by the add() or finish() that waits for it, and the jobs still queued are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/file_services.h"
#include "staging/copy_queue.h"

namespace tesselon {

class CopyPipeline {
 public:
  // Runs the copies on up to `workers` threads (CopyQueue); between two calls of add(), fewer
  // than `mostUnderWay` (at least 1) jobs are under way.
  CopyPipeline(FileServices& files, int workers, std::size_t mostUnderWay);
  ~CopyPipeline();  // cancels
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;

  // Queues `job`; `finished` runs on this thread once it and every job added before it are done
  // (before they are, if they failed: then it never runs). While `mostUnderWay` jobs are under
  // way, the oldest is finished first.
  void add(const CopyQueue::Job& job, std::function<void()> finished);

  // Finishes every job under way, in order.
  void finish();

  // Drops the jobs not started and waits for the running ones; their `finished` never runs.
  // Never throws.
  void cancel() noexcept;

  bool empty() const { return underWay_.empty(); }

 private:
  struct UnderWay {
    std::int64_t ticket;
    std::function<void()> finished;
  };

  void finishOldest();

  CopyQueue copies_;
  std::size_t mostUnderWay_;
  std::deque<UnderWay> underWay_;
};

}  // namespace tesselon
