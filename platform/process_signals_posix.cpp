// Signal handling on POSIX.
#include "platform/process_signals.h"

#include <csignal>

namespace tesselon {

namespace {

// A signal handler gets no object, so the request lives in a process-wide flag.
volatile sig_atomic_t interruptRequested = 0;

void noteInterrupt(int) { interruptRequested = 1; }

}  // namespace

// Defined here to keep sigaction out of the header; the constructor fills it and the destructor
// reads it back.
struct InterruptGuard::Previous {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

void ignoreFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptGuard::InterruptGuard() : previous_(std::make_unique<Previous>()) {
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  // Without SA_RESTART, a blocking read() that the signal interrupts may fail with EINTR.
  action.sa_flags = SA_RESETHAND;  // the second signal meets the default action: the end
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous_->interrupt);
  ::sigaction(SIGTERM, &action, &previous_->terminate);
}

// The flag keeps its value here; the next guard's constructor clears it.
InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &previous_->interrupt, nullptr);
  ::sigaction(SIGTERM, &previous_->terminate, nullptr);
}

bool InterruptGuard::requested() const { return interruptRequested != 0; }

}  // namespace tesselon
