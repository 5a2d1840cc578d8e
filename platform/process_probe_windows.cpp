// The process probe on Windows: a handle that may only ask, and the process's exit code.
#include <windows.h>

#include <cerrno>

#include "platform/process_probe.h"

namespace tesselon {

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

int probeProcess(std::int64_t pid) {
  // Process ids are 32-bit numbers; 0 is the system's idle process, never a run.
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return ESRCH;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    const DWORD error = ::GetLastError();
    // No process has that id (Windows answers so for an id never given or given back).
    if (error == ERROR_INVALID_PARAMETER) return ESRCH;
    // One that runs under another user, or a protected one: it runs.
    if (error == ERROR_ACCESS_DENIED) return EPERM;
    return EIO;
  }
  DWORD code = 0;
  const BOOL asked = ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  if (!asked) return EIO;
  // An ended process stays known while a handle to it is open, with its exit code. One that
  // ended with the code STILL_ACTIVE (259) itself looks alive: a doubt, which keeps its files.
  return code == STILL_ACTIVE ? 0 : ESRCH;
}

bool processIsAlive(std::int64_t pid) { return probeProcess(pid) != ESRCH; }

}  // namespace tesselon
