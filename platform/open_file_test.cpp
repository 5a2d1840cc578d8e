// The owned open file: closed on every path, a failed close reported by close() alone.
#include "platform/open_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"
#include "tests/portable/temp_dir.h"
#ifdef QT_CORE_LIB  // the fault double of tests/support/ is still on Qt and POSIX
#include "tests/support/fault_file_services.h"
#endif

using namespace tesselon;

namespace {

TEST(OpenFileTest, ClosesWhenItGoesOutOfScopeOrIsReplacedAndMovesOwnership) {
  portable::TempDir temp;
  const std::string path = portable::utf8Of(temp.write("a.bin", "abc"));
  auto files = makeSystemFileServices();
  FileNumber number = 0;
  {
    OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
    number = file.number();
    EXPECT_EQ(file.readAll(), "abc");
    OpenFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(moved.number(), number);
    EXPECT_EQ(moved.length(), 3);
  }
  EXPECT_THROW(files->length(number), RuntimeFailure);  // the moved-to object closed it

  OpenFile first = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  const FileNumber replaced = first.number();
  first = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  EXPECT_THROW(files->length(replaced), RuntimeFailure);
  EXPECT_EQ(first.length(), 3);

  const FileNumber kept = first.release();
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(files->length(kept), 3);  // released: still open, now the caller's to close
  files->close(kept);
}

#ifdef QT_CORE_LIB
TEST(OpenFileTest, CloseReportsAFailedCloseAndTheDestructorSwallowsIt) {
  portable::TempDir temp;
  const std::string path = portable::utf8Of(temp.file("out.bin"));
  FaultFileServices files;
  files.fail({FileOp::kClose, 1, QString::fromStdString(path), ENOSPC, {}, true});
  {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryNew);
    file.writeBytes("data");
    try {
      file.close();
      ADD_FAILURE() << "a failed close went unreported";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kNoSpace);
      EXPECT_EQ(failure.path(), path);
    }
    EXPECT_FALSE(file.isOpen());
    file.close();  // nothing held any more: nothing to report
  }
  FileNumber quietNumber = 0;
  {
    OpenFile quiet = OpenFile::open(files, path, OpenMode::kBinaryRead);
    quietNumber = quiet.number();
  }  // the same failure, swallowed by the destructor
  EXPECT_THROW(files.length(quietNumber), RuntimeFailure);
  EXPECT_EQ(files.freeNumber(), quietNumber);  // and the number is free again
}
#endif

}  // namespace
