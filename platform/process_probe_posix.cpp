// The process probe on POSIX: kill() with no signal, which checks without sending.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/process_probe.h"

namespace tesselon {

std::int64_t currentProcessId() { return ::getpid(); }

int probeProcess(std::int64_t pid) {
  // A value that no pid_t holds names no process; 0 and -1 would name groups of them.
  if (pid <= 0 || pid > INT_MAX) return ESRCH;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 ? 0 : errno;
}

bool processIsAlive(std::int64_t pid) { return probeProcess(pid) != ESRCH; }

}  // namespace tesselon
