// A run killed while it writes, for platform/run_files_leftover_test.cpp:
//   tesselon_killed_run_child FOLDER
// leaves in FOLDER what a run being written leaves when it is killed, through the system's file
// services: a file without a name (which the kill must take with it), the named temporary that
// a run writes where a file system has no files without a name, and, on Windows, the hidden
// stand-in of a file without a name as a power cut leaves it (the system deletes it when the
// run's handle closes, so only a power cut leaves one). Then it prints this process's id on
// standard output and ends as a kill ends a process: no destructor, no close, none of the
// program's own clearing (TerminateProcess on Windows, SIGKILL on POSIX).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/unnamed_name.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/process_probe.h"
#include "platform/run_files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace tesselon;
  const std::string folder = argv[1];
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  std::optional<tesselon::OpenFile> unnamed =
      tesselon::OpenFile::openUnnamed(*files, paths::join(folder, "a.tsl"));
  if (unnamed) unnamed->writeBytes("half of a piece");
  tesselon::OpenFile named = tesselon::OpenFile::open(
      *files,
      paths::join(folder, runfiles::hiddenName(std::string("b.tsl"), std::string("0"), "part")),
      OpenMode::kBinaryNew);
  named.writeBytes("half of another piece");
#ifdef _WIN32
  tesselon::OpenFile standIn = tesselon::OpenFile::open(
      *files, paths::join(folder, unnamedFileName("c.tsl", ::GetCurrentProcessId(), 99, 0)),
      OpenMode::kBinaryNew);
  standIn.writeBytes("what a power cut left");
#endif
  std::printf("%lld\n", static_cast<long long>(currentProcessId()));
  std::fflush(stdout);
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 9);
#else
  ::kill(::getpid(), SIGKILL);
#endif
  return 4;  // not reached
}
