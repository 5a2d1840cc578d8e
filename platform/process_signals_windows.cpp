// The console's control events on Windows, in the place of SIGINT and SIGTERM.
#include <windows.h>

#include <atomic>

#include "platform/process_signals.h"

namespace tesselon {

namespace {

std::atomic<bool> interruptRequested{false};
// Set while a guard lives; the handler of a closing console waits for it to turn false.
std::atomic<bool> guardAlive{false};

// Within the time that Windows gives a closing console's handler (five seconds).
constexpr int kCloseWaitMilliseconds = 4500;

BOOL WINAPI noteControl(DWORD event) { return takeConsoleEvent(event) ? TRUE : FALSE; }

}  // namespace

bool takeConsoleEvent(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one goes on to the next handler, the system's, which ends the process.
      return !interruptRequested.exchange(true);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      interruptRequested = true;
      // The process ends when this returns: give the work its time to clean up.
      for (int waited = 0; guardAlive && waited < kCloseWaitMilliseconds; waited += 50) {
        ::Sleep(50);
      }
      return true;
    default:
      return false;
  }
}

struct InterruptGuard::Previous {};

void ignoreFileSizeLimit() {}

InterruptGuard::InterruptGuard() : previous_(std::make_unique<Previous>()) {
  interruptRequested = false;
  guardAlive = true;
  ::SetConsoleCtrlHandler(noteControl, TRUE);
}

InterruptGuard::~InterruptGuard() {
  ::SetConsoleCtrlHandler(noteControl, FALSE);
  guardAlive = false;
}

bool InterruptGuard::requested() const { return interruptRequested; }

}  // namespace tesselon
