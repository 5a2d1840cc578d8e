// Piece data copied side by side on a few worker threads, so that a split or a join is not held
// up by writing one file at a time. Every other file operation stays on the calling thread.
// Not QThreadPool: when the system refuses it a thread, the pool keeps the job for that thread
// and never runs it (waiting hangs), where this queue goes on with fewer workers or none; and a
// ticket's failure, waited for in order, would still need this queue's own book of results.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

class CopyQueue {
 public:
  struct Job {
    FileNumber from = 0;
    std::int64_t fromOffset = 0;
    FileNumber to = 0;
    std::int64_t toOffset = 0;
    std::int64_t size = 0;
    // Once copied, the bytes' write-back to the disk is started (on the worker, so that several
    // pieces go to the disk side by side).
    bool startFlush = false;
    // When set, the bytes go through a buffer of the worker's, and each chunk, once written, is
    // handed to it with its offset in `to` (a piece's checksums), so that whoever needs the
    // bytes gets them without reading the file back. Unset, the copy is FileServices::copyAt.
    // What it throws is the job's failure.
    std::function<void(std::int64_t toOffset, std::span<const std::byte> bytes)> observe{};
    // Runs on the worker once the bytes are copied (a piece's checksum); what it throws is the
    // job's failure.
    std::function<void()> then{};
  };

  // Up to `workers` threads run the copies (FileServices::copyAt, or readAt and writeAt for a
  // job that observes its bytes); with 0, or when no thread can be started, add() runs each job
  // itself.
  // More than 0 requires files.concurrentCopies() above 1.
  CopyQueue(FileServices& files, int workers);
  ~CopyQueue();  // cancels, then ends the workers
  CopyQueue(const CopyQueue&) = delete;
  CopyQueue& operator=(const CopyQueue&) = delete;

  // Queues `job` and returns its ticket; tickets count from 0 in the order of add(). Both files
  // must stay open until the job is waited for or cancelled. Throws std::bad_alloc, queuing
  // nothing, when there is no memory for the job's book-keeping.
  std::int64_t add(const Job& job);

  // Returns once job `ticket` has finished, rethrowing the failure it met. Each ticket is waited
  // for once at most.
  void wait(std::int64_t ticket);

  // Drops the jobs that have not started and returns once the running ones have finished; their
  // tickets must not be waited for afterwards. Never throws.
  void cancel();

 private:
  // How a job ended, recorded where add() made room for it, so that a worker that finishes a
  // job allocates nothing: a failure there could not be reported to anyone.
  struct Outcome {
    bool finished = false;
    std::exception_ptr failure;
  };

  void work();
  void run(std::int64_t ticket,
           const Job& job);  // runs one job and records how it ended; never throws
  void copyObserved(const Job& job);

  FileServices& files_;
  bool inline_ = true;  // no workers: add() runs each job
  std::mutex lock_;
  std::condition_variable wake_;      // a job was queued, or the workers are to end
  std::condition_variable finished_;  // a job finished
  std::deque<std::pair<std::int64_t, Job>> queued_;
  std::map<std::int64_t, Outcome> outcomes_;  // added and not yet waited for
  std::int64_t nextTicket_ = 0;
  int running_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tesselon
