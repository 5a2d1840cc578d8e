// What a test cannot do in a sanitizer build, so that it can skip itself with the reason.
#pragma once

#include <gtest/gtest.h>

namespace tesselon {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// QProcess (Qt is not built with ThreadSanitizer) starts a child in a way the sanitizer cannot
// follow, and from then on it misses this process's own locks: every later lock between the
// test's thread and a split's workers would be reported as a race. A test that starts a child
// and then splits or joins in its own process skips itself in that build; the same work is
// checked there by the tests that start no child.
inline constexpr char kChildThenThreads[] =
    "under ThreadSanitizer a QProcess child blinds the sanitizer to this process's later locks";

}  // namespace tesselon

// The first line of such a test.
#define SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER()                          \
  do {                                                                               \
    if (::tesselon::kThreadSanitizer) GTEST_SKIP() << ::tesselon::kChildThenThreads; \
  } while (false)
