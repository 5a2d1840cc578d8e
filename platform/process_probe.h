// Whether a process still runs, for the files that a run names by its process id: one of a run
// that ended without cleaning up may be taken away, one of a run still at work may not.
#pragma once

#include <cstdint>

namespace tesselon {

// This process's id, the one other runs probe.
std::int64_t currentProcessId();

// 0 when a process of id `pid` runs, or may run (one that this user may not look at), ESRCH when
// none does, another errno value when the system could not tell. Only ESRCH tells that it is
// gone: a run's files are never taken on a doubt.
int probeProcess(std::int64_t pid);

// Whether `pid` runs as far as the system can tell: probeProcess(pid) != ESRCH.
bool processIsAlive(std::int64_t pid);

}  // namespace tesselon
