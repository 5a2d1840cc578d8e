// The clearing of what killed runs left, with real processes and the system's file services, on
// every system (under Wine for Windows): a killed run's files go once its process is gone, a
// living run's stay, and the user's files are never touched.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/process_probe.h"
#include "platform/run_files.h"
#include "tests/portable/child_run.h"
#include "tests/portable/temp_dir.h"

namespace tesselon {
namespace {

using portable::listNames;

// The user's own files, some of them of a form close to a run file's.
const std::vector<std::string> kUsersFiles = {".bashrc.2024-01-15.old", ".notes.20240115-1.part",
                                              "movie.avi"};

void putUsersFiles(const portable::TempDir& dir) {
  for (const std::string& name : kUsersFiles) dir.write(name, "the user's " + name);
}

std::vector<std::string> runFilesOf(const std::vector<std::string>& names, std::int64_t pid) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    const std::optional<runfiles::RunFile> file = runfiles::parseRunFile(name);
    if (file && file->pid == pid) found.push_back(name);
  }
  return found;
}

TEST(RunFileLeftovers, AKilledRunsFilesAreClearedOnceItsProcessIsGone) {
  portable::TempDir dir;
  putUsersFiles(dir);
  portable::ChildRequest request;
  request.program = portable::ownProgramPath().parent_path() /
                    portable::executableName("tesselon_killed_run_child");
  request.arguments = {portable::utf8Of(dir.path())};
  const portable::ChildResult child = portable::runChild(request);
  ASSERT_TRUE(child.started) << child.failure;
  ASSERT_FALSE(child.hung);
  // Killed: by a signal on POSIX, by TerminateProcess's code on Windows.
  ASSERT_TRUE(child.crashed || child.status == 9) << child.status << " " << child.err;
  const std::int64_t pid = std::stoll(child.out);
  ASSERT_FALSE(processIsAlive(pid));

  // The file without a name went with the kill; the named ones stayed.
  const std::vector<std::string> left = runFilesOf(listNames(dir.path()), pid);
#ifdef _WIN32
  EXPECT_EQ(left.size(), 2u) << "the named temporary and the stand-in";
#else
  EXPECT_EQ(left.size(), 1u) << "the named temporary";
#endif
  for (const std::string& name : left) EXPECT_EQ(runfiles::parseRunFile(name)->kind, "part");

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, portable::utf8Of(dir.path()));
  EXPECT_EQ(listNames(dir.path()), kUsersFiles);
  for (const std::string& name : kUsersFiles) {
    EXPECT_EQ(portable::readBytes(dir.file(name)), "the user's " + name);
  }
}

// This run's own file without a name (on Windows a hidden run file of this process) survives
// another run's clearing, and is named afterwards with all its bytes.
TEST(RunFileLeftovers, ALivingRunsFileWithoutANameStays) {
  portable::TempDir dir;
  putUsersFiles(dir);
  std::unique_ptr<FileServices> mine = makeSystemFileServices();
  const std::string folder = portable::utf8Of(dir.path());
  std::optional<OpenFile> file = OpenFile::openUnnamed(*mine, paths::join(folder, "piece.tsl"));
  if (!file) GTEST_SKIP() << "this file system has no files without a name";
  file->writeBytes("a whole piece");
  const std::vector<std::string> before = listNames(dir.path());

  std::unique_ptr<FileServices> other = makeSystemFileServices();
  runfiles::removeLeftovers(*other, folder);
  EXPECT_EQ(listNames(dir.path()), before);

  file->nameUnnamed(paths::join(folder, "piece.tsl"));
  file->close();
  EXPECT_EQ(portable::readBytes(dir.file("piece.tsl")), "a whole piece");
  std::vector<std::string> expected = kUsersFiles;
  expected.push_back("piece.tsl");
  EXPECT_EQ(listNames(dir.path()), expected);
}

}  // namespace
}  // namespace tesselon
