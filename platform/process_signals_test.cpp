// The interruptions on real signals (POSIX) and real console events (Windows).
#include "platform/process_signals.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

using namespace tesselon;

namespace {

#ifdef _WIN32
TEST(ProcessSignals, TheFirstCtrlCIsTakenAndTheSecondLeftToTheSystem) {
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    InterruptGuard guard;
    EXPECT_FALSE(guard.requested());
    EXPECT_TRUE(takeConsoleEvent(event));
    EXPECT_TRUE(guard.requested());
    EXPECT_FALSE(takeConsoleEvent(event)) << "the second one ends the process";
  }
  InterruptGuard guard;
  EXPECT_FALSE(guard.requested()) << "a new guard starts without a request";
}

TEST(ProcessSignals, AClosingConsoleWaitsNoLongerThanTheGuardLives) {
  // No guard alive: the handler takes the event and returns at once.
  EXPECT_TRUE(takeConsoleEvent(CTRL_CLOSE_EVENT));
  InterruptGuard guard;
  EXPECT_FALSE(guard.requested());
}

TEST(ProcessSignals, CtrlBreakAsksTheWorkToStop) {
  InterruptGuard guard;
  EXPECT_FALSE(guard.requested());
  // Only a process with a console gets its events (the runner under Wine may have none).
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    GTEST_SKIP() << "no console to send Ctrl+Break to";
  }
  // The handler runs on a thread of its own: wait for it, a bounded while.
  for (int i = 0; i < 500 && !guard.requested(); ++i) ::Sleep(10);
  EXPECT_TRUE(guard.requested());
}
#else
TEST(ProcessSignals, TheFirstInterruptAsksAndTheSecondEnds) {
  for (int signal : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InterruptGuard guard;
      if (guard.requested()) ::_exit(10);
      ::raise(signal);
      if (!guard.requested()) ::_exit(11);
      ::raise(signal);  // the end
      ::_exit(12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ", exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

TEST(ProcessSignals, TheGuardPutsBackTheHandlingBeforeIt) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  {
    InterruptGuard guard;
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ProcessSignals, AFileTooLargeIsAFailedWriteNotAnEnd) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ignoreFileSizeLimit();
    ::raise(SIGXFSZ);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

}  // namespace
