// Signal handling on POSIX.
#include "platform/process_signals.h"

namespace tesselon {

namespace {

// The handler's only link to the guard: one flag for the whole process, of the type that a signal
// handler may write at any moment.
volatile sig_atomic_t interruptRequested = 0;

void noteInterrupt(int) { interruptRequested = 1; }

}  // namespace

void ignoreFileSizeLimit() {
  struct sigaction ignore {};
  // Unlike a handler, SIG_IGN stays in force across exec.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptGuard::InterruptGuard() {
  // Cleared before the handlers go in, so that a signal arriving during the setup is not lost.
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  action.sa_flags = SA_RESETHAND;  // the second signal meets the default action: the end
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previousInterrupt_);
  ::sigaction(SIGTERM, &action, &previousTerminate_);
}

InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
}

bool InterruptGuard::requested() const { return interruptRequested != 0; }

}  // namespace tesselon
