// The staged output, scratch files and the copy queue on the system's own file services and a
// real folder, with standard types alone: the same cases run on Linux and, under Wine, on
// Windows's file services.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "staging/copy_queue.h"
#include "staging/scratch_files.h"
#include "staging/staged_files.h"
#include "tests/portable/temp_dir.h"

namespace tesselon {
namespace {

using portable::listNames;
using portable::readBytes;

class StagedFilesPortable : public ::testing::Test {
 protected:
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  portable::TempDir temp;
  const std::string folder = portable::utf8Of(temp.path());

  // Stages `content` as `name` in `staged` and tells that it is written.
  static void stage(FileServices& files, StagedFiles& staged, const std::string& name,
                    std::string_view content, StagedFiles::Role role = StagedFiles::Role::kPlain) {
    const FileNumber number = staged.create(name, role);
    files.writeBytes(number, content);
    staged.close(number);
  }
};

// The new files take their names, Japanese ones included, whatever stood there before goes, and
// nothing of the run's stays under a hidden name.
TEST_F(StagedFilesPortable, ACommitNamesEveryFileAndReplacesWhatStoodThere) {
  temp.write("動画_0002.tsl", "earlier");
  {
    StagedFiles staged(*files, folder);
    stage(*files, staged, "動画_0001.tsl", "first", StagedFiles::Role::kEntryPoint);
    stage(*files, staged, "動画_0002.tsl", "second");
    std::string back(6, '\0');
    staged.readAt("動画_0002.tsl", 0, back.data(), 6);
    EXPECT_EQ(back, "second") << "a staged file reads back before its commit";
    staged.commit();
    EXPECT_EQ(staged.givenName("動画_0002.tsl"), "動画_0002.tsl");
  }
  EXPECT_EQ(listNames(temp.path()), (std::vector<std::string>{"動画_0001.tsl", "動画_0002.tsl"}));
  EXPECT_EQ(readBytes(temp.file("動画_0001.tsl")), "first");
  EXPECT_EQ(readBytes(temp.file("動画_0002.tsl")), "second");
}

// A folder under one of the names fails the commit, and the folder is as it was: the earlier
// file whole under its name, the folder in its place, no new name, nothing hidden.
TEST_F(StagedFilesPortable, AFailedCommitPutsTheFolderBack) {
  temp.write("a.tsl", "earlier a");
  files->createFolder(paths::join(folder, "b.tsl"));
  StagedFiles staged(*files, folder);
  stage(*files, staged, "a.tsl", "new a");
  stage(*files, staged, "b.tsl", "new b");
  stage(*files, staged, "c.tsl", "new c");
  try {
    staged.commit();
    ADD_FAILURE() << "a commit over a folder succeeded";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kExists);
    EXPECT_EQ(failure.path(), paths::join(folder, "b.tsl"));
  }
  EXPECT_EQ(listNames(temp.path()), (std::vector<std::string>{"a.tsl", "b.tsl"}));
  EXPECT_EQ(readBytes(temp.file("a.tsl")), "earlier a");
  EXPECT_TRUE(files->isFolder(paths::join(folder, "b.tsl")));
}

// The files to retire are asked for with the given names case-folded, and go in the commit.
TEST_F(StagedFilesPortable, RetiredFilesGoInTheCommit) {
  temp.write("old_0003.tsl", "surplus piece");
  temp.write("notes.txt", "the user's");
  std::set<std::string> asked;
  {
    StagedFiles staged(*files, folder);
    stage(*files, staged, "Movie_0001.TSL", "first");
    staged.retire([&](const std::set<std::string>& given) {
      asked = given;
      return std::vector<std::string>{"old_0003.tsl"};
    });
    staged.commit();
  }
  EXPECT_EQ(asked, (std::set<std::string>{"movie_0001.tsl"}));
  EXPECT_EQ(listNames(temp.path()), (std::vector<std::string>{"Movie_0001.TSL", "notes.txt"}));
  EXPECT_EQ(readBytes(temp.file("notes.txt")), "the user's");
}

// Beside a taken name, a rebuilt file takes the second name and replaces nothing.
TEST_F(StagedFilesPortable, BesideATakenNameTheSecondNameIsGiven) {
  temp.write("movie.avi", "the user's own");
  StagedFiles staged(*files, folder, StagingOptions::besideTaken(std::string("TSL.bak"), true));
  stage(*files, staged, "movie.avi", "rebuilt");
  staged.commit();
  EXPECT_EQ(staged.givenName("movie.avi"), "movie.aviTSL.bak");
  EXPECT_EQ(readBytes(temp.file("movie.avi")), "the user's own");
  EXPECT_EQ(readBytes(temp.file("movie.aviTSL.bak")), "rebuilt");
  EXPECT_EQ(listNames(temp.path()), (std::vector<std::string>{"movie.avi", "movie.aviTSL.bak"}));
}

// Scratch files stand under hidden names of the run's and are gone with it.
TEST_F(StagedFilesPortable, ScratchFilesGoWithTheRun) {
  {
    ScratchFiles scratch(*files, folder);
    std::string path;
    OpenFile file = scratch.create("動画_0001.tsl", &path);
    file.writeBytes("scratch");
    file.close();
    ASSERT_EQ(scratch.paths(), std::vector<std::string>{path});
    EXPECT_EQ(paths::folderOf(path), paths::join(folder, {}));
    EXPECT_TRUE(paths::nameOf(path).starts_with('.')) << paths::nameOf(path);
    EXPECT_EQ(readBytes(portable::u8path(path)), "scratch");
  }
  EXPECT_TRUE(listNames(temp.path()).empty());
}

// Copies of ranges through the queue, on workers where the services copy side by side, each
// chunk handed to the observer with its offset in the target.
TEST_F(StagedFilesPortable, TheCopyQueueCopiesRangesAndShowsTheirBytes) {
  const std::string source = portable::patternBytes(700'000, 3);
  temp.write("source.bin", source);
  OpenFile in = OpenFile::open(*files, paths::join(folder, "source.bin"), OpenMode::kBinaryRead);
  OpenFile out = OpenFile::open(*files, paths::join(folder, "out.bin"), OpenMode::kBinaryNew);
  std::string seen[2];
  {
    CopyQueue queue(*files, files->concurrentCopies() > 1 ? 2 : 0);
    std::vector<std::int64_t> tickets;
    for (int i = 0; i < 2; ++i) {
      CopyQueue::Job job{in.number(), i * 350'000, out.number(), (1 - i) * 350'000, 350'000};
      job.observe = [&seen, i](std::int64_t at, std::span<const std::byte> bytes) {
        EXPECT_EQ(at, (1 - i) * 350'000 + std::ssize(seen[i]));
        seen[i].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      };
      tickets.push_back(queue.add(job));
    }
    for (std::int64_t t : tickets) queue.wait(t);
  }
  in.close();
  out.close();
  EXPECT_EQ(seen[0], source.substr(0, 350'000));
  EXPECT_EQ(seen[1], source.substr(350'000));
  EXPECT_EQ(readBytes(temp.file("out.bin")), source.substr(350'000) + source.substr(0, 350'000));
}

}  // namespace
}  // namespace tesselon
