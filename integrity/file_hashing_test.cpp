// SHA-256 of files and of ranges of open files, against the real sha256sum (on Windows the
// suites' own SHA-256, tests/portable/sha256_oracle.h) and against the digest of the same bytes
// in memory; reading ahead on a thread of its own.
#include "integrity/file_hashing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/open_file.h"
#include "tests/portable/child_run.h"
#include "tests/portable/sha256_oracle.h"
#include "tests/portable/temp_dir.h"
#ifdef QT_CORE_LIB  // the fault double of tests/support/ is still on Qt and POSIX
#include <QString>

#include "tests/support/fault_file_services.h"
#endif

using namespace tesselon;
using portable::patternBytes;

namespace {

// The hexadecimal digest of the file at `path` by a means other than the program's: the real
// sha256sum where the system has it, else the suites' own SHA-256.
std::string oracleDigestOf(const std::filesystem::path& path) {
#ifdef _WIN32
  return portable::sha256Hex(portable::readBytes(path));
#else
  portable::ChildRequest request;
  request.program = "/usr/bin/sha256sum";
  request.arguments = {"--", portable::utf8Of(path)};
  const portable::ChildResult run = portable::runChild(request);
  EXPECT_TRUE(run.exited(0)) << run.failure << run.err;
  return run.out.substr(0, 64);
#endif
}

std::string pathText(const std::filesystem::path& path) { return portable::utf8Of(path); }

TEST(Sha256, HashesFilesAsSha256sumDoes) {
  portable::TempDir folder;
  // Sizes around the read chunk and the hash block.
  for (std::int64_t size : {0LL, 1LL, 64LL, 262143LL, 262144LL, 262145LL, 3000017LL}) {
    const std::filesystem::path path =
        folder.write("f" + std::to_string(size), patternBytes(size, 3));
    EXPECT_EQ(integrity::hashFile(pathText(path)).hex(), oracleDigestOf(path)) << size;
  }
}

TEST(Sha256, HashesARangeOfAnOpenFileWithoutMovingItsPosition) {
  portable::TempDir folder;
  const std::string bytes = patternBytes(700001, 5);
  const std::string path = pathText(folder.write("pieces.bin", bytes));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  file.seek(12345);
  struct Range {
    std::int64_t offset;
    std::int64_t length;
  };
  for (Range r :
       {Range{0, 700001}, Range{20, 300000}, Range{699999, 2}, Range{5, 0}, Range{700001, 0}}) {
    EXPECT_EQ(integrity::hashOpenFileRange(*files, file.number(), r.offset, r.length),
              integrity::sha256Of(std::string_view(bytes).substr(r.offset, r.length)))
        << r.offset << "+" << r.length;
  }
  char next = 0;
  file.read(&next, 1);
  EXPECT_EQ(next, bytes[12345]) << "the position moved";

  // A range past the file's end is a failure, not the digest of fewer bytes.
  try {
    integrity::hashOpenFileRange(*files, file.number(), 699990, 20);
    ADD_FAILURE() << "a range past the end was hashed";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.path(), path);
    EXPECT_EQ(f.kind(), FailureKind::kEndedEarly);
  }
  EXPECT_THROW(integrity::hashOpenFileRange(*files, file.number(), -1, 2), RuntimeFailure);
  EXPECT_THROW(integrity::hashOpenFileRange(*files, file.number(), 0, -1), RuntimeFailure);
  const FileNumber number = file.number();
  file.close();
  EXPECT_THROW(integrity::hashOpenFileRange(*files, number, 0, 1), RuntimeFailure);  // closed
}

TEST(Sha256, OneReadOfARangeFeedsSeveralHashers) {
  // A piece's digest covers its header and its data, the whole file's digest the data alone.
  portable::TempDir folder;
  const std::string bytes = patternBytes(600007, 9);
  const std::string path = pathText(folder.write("source.bin", bytes));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  integrity::Sha256 piece;
  integrity::Sha256 whole;
  piece.update("TSB0013file_0002.tsl");
  integrity::Sha256* const both[] = {&piece, &whole};
  integrity::addOpenFileRange(*files, file.number(), 0, 300000, both);
  integrity::Sha256* const wholeOnly[] = {&whole};
  integrity::addOpenFileRange(*files, file.number(), 300000, 300007, wholeOnly);
  file.close();
  EXPECT_EQ(piece.finish(), integrity::sha256Of(std::string_view("TSB0013file_0002.tsl" +
                                                                 bytes.substr(0, 300000))));
  EXPECT_EQ(whole.finish(), integrity::sha256Of(std::string_view(bytes)));
}

TEST(Sha256, RefusesWhatItCannotRead) {
  portable::TempDir folder;
  EXPECT_THROW(integrity::hashFile(pathText(folder.file("missing"))), RuntimeFailure);
  EXPECT_THROW(integrity::hashFile(pathText(folder.path())), RuntimeFailure);  // a folder
}

TEST(Sha256, ReadingAheadGivesTheDigestOfTheRangeAndTellsAFailedRead) {
  // Ranges of a file of 9 MB + 5 bytes: across the reader's 4 MB chunks, from an odd offset, and
  // empty; each digest is the one of the same bytes hashed in one piece.
  portable::TempDir temp;
  const std::string bytes = patternBytes(9 * 1000 * 1000 + 5, 21);
  const std::string path = pathText(temp.write("source.bin", bytes));
#ifdef QT_CORE_LIB
  FaultFileServices files;
#else
  const std::unique_ptr<FileServices> system = makeSystemFileServices();
  FileServices& files = *system;
#endif
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::atomic<bool> goOn = false;
  struct Range {
    std::int64_t offset, length;
  };
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (const Range r :
       {Range{0, size}, Range{7, 4 * 1024 * 1024 + 1}, Range{3, 0}, Range{size - 1, 1}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(
        integrity::hashOpenFileRangeReadingAhead(files, file.number(), r.offset, r.length, goOn),
        integrity::sha256Of(std::string_view(bytes).substr(r.offset, r.length)));
  }
#ifdef QT_CORE_LIB
  // A read that fails in the second chunk is the failure told, on the hashing thread.
  files.fail({.kind = FileOp::kRead, .nth = 2, .path = QString::fromStdString(path), .error = EIO});
  try {
    integrity::hashOpenFileRangeReadingAhead(files, file.number(), 0, size, goOn);
    ADD_FAILURE() << "a failed read went unreported";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.path(), path);
    EXPECT_EQ(failure.error(), EIO);
  }
  // Stopped before it starts, it ends without reading the range.
  const std::atomic<bool> stop = true;
  files.fail(
      {.kind = FileOp::kRead, .path = QString::fromStdString(path), .error = EIO, .lasting = true});
  EXPECT_NO_THROW(integrity::hashOpenFileRangeReadingAhead(files, file.number(), 0, size, stop));
#endif
}

}  // namespace
