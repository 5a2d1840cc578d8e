// The process probe on real processes: this one, a child that ended, ids that name none.
#include "platform/process_probe.h"

#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tesselon;

namespace {

TEST(ProcessProbe, ThisProcessRuns) {
  EXPECT_GT(currentProcessId(), 0);
  EXPECT_EQ(probeProcess(currentProcessId()), 0);
  EXPECT_TRUE(processIsAlive(currentProcessId()));
}

TEST(ProcessProbe, IdsThatNameNoProcessAreGone) {
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    EXPECT_EQ(probeProcess(pid), ESRCH) << pid;
    EXPECT_FALSE(processIsAlive(pid)) << pid;
  }
}

#ifdef _WIN32
TEST(ProcessProbe, AnEndedChildIsGoneWhileItsHandleIsOpen) {
  wchar_t command[] = L"cmd.exe /c exit 3";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &child));
  ::CloseHandle(child.hThread);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  // The handle held open keeps the id from being given to another process.
  EXPECT_EQ(probeProcess(child.dwProcessId), ESRCH);
  EXPECT_FALSE(processIsAlive(child.dwProcessId));
  ::CloseHandle(child.hProcess);
}
#else
TEST(ProcessProbe, AChildRunsUntilItIsReaped) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);  // until the parent has probed and closed its end
    ::_exit(0);
  }
  ::close(ready[0]);
  EXPECT_TRUE(processIsAlive(child));
  ::close(ready[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(probeProcess(child), ESRCH);
}
#endif

}  // namespace
