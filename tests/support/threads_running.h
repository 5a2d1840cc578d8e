// The number of threads of the test process, for tests that check that a unit leaves no thread
// of its own running. The system's own list of them: /proc on Linux, a Toolhelp snapshot on
// Windows.
#pragma once

#include <cstddef>

namespace tesselon {

// The threads of this process now; 0 when the system does not say. A sanitizer or a runtime
// that starts a helper thread with the first thread a program starts has done so before the
// first count returns, so counts before and after a unit's work compare.
std::size_t threadsRunning();

}  // namespace tesselon
