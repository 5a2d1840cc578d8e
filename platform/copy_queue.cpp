// The worker threads of the copy queue.
#include "platform/copy_queue.h"

namespace tesselon {

CopyQueue::CopyQueue(FileServices& files, int workers) : files_(files) {
  // A thread the system cannot start (no memory for its stack, a limit on threads) only means
  // fewer workers; with none, add() runs each job itself.
  for (int i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // Set after the threads start, yet no worker reads it too early: run() looks at it only for a
  // job that add() has queued.
  inline_ = workers_.empty();
}

// cancel() empties the queue first, so the woken workers find nothing left and return, and the
// joins end.
CopyQueue::~CopyQueue() {
  cancel();
  {
    std::lock_guard lock(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// With no workers the job has run before this returns; its failure is still kept for wait(), not
// thrown here.
qint64 CopyQueue::add(const Job& job) {
  qint64 ticket;
  {
    std::lock_guard lock(lock_);
    ticket = nextTicket_++;
    if (!inline_) queued_.emplace_back(ticket, job);
  }
  if (inline_) {
    run(ticket, job);
  } else {
    wake_.notify_one();
  }
  return ticket;
}

// A ticket can be waited for once: its result is erased here, and cancel() drops results too,
// after which a wait for it would not end.
void CopyQueue::wait(qint64 ticket) {
  std::unique_lock lock(lock_);
  finished_.wait(lock, [&] { return done_.contains(ticket); });
  std::exception_ptr failure = done_[ticket];
  done_.erase(ticket);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void CopyQueue::cancel() {
  std::unique_lock lock(lock_);
  queued_.clear();
  finished_.wait(lock, [&] { return running_ == 0; });
  done_.clear();
}

void CopyQueue::work() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return ending_ || !queued_.empty(); });
    if (queued_.empty()) return;  // ending, with nothing left
    auto [ticket, job] = queued_.front();
    queued_.pop_front();
    // Counted under the same lock as the removal, so cancel() cannot miss a job that is in neither
    // place.
    ++running_;
    lock.unlock();
    run(ticket, job);
    lock.lock();
  }
}

// Called without the lock held. A throw from any step skips the later ones and becomes the
// ticket's failure.
void CopyQueue::run(qint64 ticket, const Job& job) {
  std::exception_ptr failure;
  try {
    files_.copyAt(job.from, job.fromOffset, job.to, job.toOffset, job.size);
    if (job.startFlush) files_.startFlush(job.to, job.toOffset, job.size);
    if (job.then) job.then();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(lock_);
    done_[ticket] = failure;
    if (!inline_) --running_;
  }
  // Wakes all, since wait() and cancel() sleep here on different conditions.
  finished_.notify_all();
}

}  // namespace tesselon
