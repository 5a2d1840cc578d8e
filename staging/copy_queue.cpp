// The worker threads of the copy queue.
#include "staging/copy_queue.h"

#include <algorithm>
#include <memory>
#include <new>

namespace tesselon {

CopyQueue::CopyQueue(FileServices& files, int workers) : files_(files) {
  // A thread the system cannot start (no memory for its stack or its state, a limit on threads)
  // only means fewer workers; with none, add() runs each job itself. The room for the threads is
  // made first, so that no started thread is left without a place (a joinable thread destroyed
  // ends the process).
  try {
    workers_.reserve(static_cast<size_t>(std::max(0, workers)));
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  inline_ = workers_.empty();
}

CopyQueue::~CopyQueue() {
  cancel();
  {
    std::lock_guard lock(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::int64_t CopyQueue::add(const Job& job) {
  std::int64_t ticket;
  {
    std::lock_guard lock(lock_);
    ticket = nextTicket_;
    auto outcome = outcomes_.try_emplace(ticket).first;
    try {
      if (!inline_) queued_.emplace_back(ticket, job);
    } catch (...) {
      outcomes_.erase(outcome);
      throw;
    }
    ++nextTicket_;
  }
  if (inline_) {
    run(ticket, job);
  } else {
    wake_.notify_one();
  }
  return ticket;
}

void CopyQueue::wait(std::int64_t ticket) {
  std::unique_lock lock(lock_);
  auto outcome = outcomes_.find(ticket);
  finished_.wait(lock, [&] { return outcome->second.finished; });
  std::exception_ptr failure = std::move(outcome->second.failure);
  outcomes_.erase(outcome);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void CopyQueue::cancel() {
  std::unique_lock lock(lock_);
  queued_.clear();
  finished_.wait(lock, [&] { return running_ == 0; });
  outcomes_.clear();
}

void CopyQueue::work() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return ending_ || !queued_.empty(); });
    if (queued_.empty()) return;  // ending, with nothing left
    // Moved, not copied: a copy of the job's function could need memory, and this thread has no
    // one to report a failure to.
    std::pair<std::int64_t, Job> next = std::move(queued_.front());
    queued_.pop_front();
    const auto& [ticket, job] = next;
    ++running_;
    lock.unlock();
    run(ticket, job);
    lock.lock();
  }
}

void CopyQueue::copyObserved(const Job& job) {
  // A chunk small enough to stay in a core's second-level cache from its read through its write
  // to the observers' hashing (several passes over it: a piece's SHA-256, MD5 and CRC-32); taken
  // for each job, as the system's copy takes its own, for a thread-local buffer could fail to
  // register where no one hears it.
  constexpr std::int64_t kChunk = 256 * 1024;
  const std::int64_t chunkSize = std::min(job.size, kChunk);
  if (chunkSize <= 0) return;
  std::unique_ptr<char[]> chunk =
      std::make_unique_for_overwrite<char[]>(static_cast<size_t>(chunkSize));
  for (std::int64_t done = 0; done < job.size;) {
    const std::int64_t step = std::min(job.size - done, chunkSize);
    files_.readAt(job.from, job.fromOffset + done, chunk.get(), step);
    files_.writeAt(job.to, job.toOffset + done, chunk.get(), step);
    job.observe(job.toOffset + done,
                std::as_bytes(std::span(chunk.get(), static_cast<size_t>(step))));
    done += step;
  }
}

void CopyQueue::run(std::int64_t ticket, const Job& job) {
  std::exception_ptr failure;
  try {
    if (job.observe) {
      copyObserved(job);
    } else {
      files_.copyAt(job.from, job.fromOffset, job.to, job.toOffset, job.size);
    }
    if (job.startFlush) files_.startFlush(job.to, job.toOffset, job.size);
    if (job.then) job.then();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(lock_);
    // The outcome was made by add(); only a cancel() can have dropped it since.
    if (auto outcome = outcomes_.find(ticket); outcome != outcomes_.end()) {
      outcome->second.finished = true;
      outcome->second.failure = std::move(failure);
    }
    if (!inline_) --running_;
  }
  finished_.notify_all();
}

}  // namespace tesselon
