// The signals that the programs handle themselves, so that a limit or an interruption ends in a
// message and a clean folder rather than in a death without a word.
#pragma once

#include <memory>

namespace tesselon {

// From now on a write that would take a file past the process's file size limit (`ulimit -f`,
// RLIMIT_FSIZE) fails with EFBIG, which the program reports and cleans up after, instead of
// ending the process with SIGXFSZ. Both programs call it first thing in main().
void ignoreFileSizeLimit();

// While alive, the first SIGINT or SIGTERM (Ctrl-C, or the system asking the program to end)
// only asks the work to stop (requested() turns true), so that it can clean up; a second one
// ends the program at once. On Windows the same holds for the console's Ctrl+C and Ctrl+Break;
// when the console is closed (or the user logs off, or the system shuts down) the system ends
// the process once the handler returns, so the handler waits, a few seconds at most, for the
// guard's end, which comes after the work has cleaned up. One at a time.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  bool requested() const;

 private:
  struct Previous;  // the handling in place before, put back by the destructor
  std::unique_ptr<Previous> previous_;
};

#ifdef _WIN32
// What the guard's console handler does with the console event `event` (CTRL_C_EVENT, ...): true
// when it took it, false when it leaves it to the system's handler, which ends the process. The
// system calls it on a thread of its own; tests call it to play an event.
bool takeConsoleEvent(unsigned long event);
#endif

}  // namespace tesselon
