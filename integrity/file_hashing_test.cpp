// SHA-256 of files and of ranges of open files, against the real sha256sum and against the
// digest of the same bytes in memory; reading ahead on a thread of its own.
#include "integrity/file_hashing.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/failure.h"
#include "platform/open_file.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// What the real sha256sum prints for `path`.
std::string sha256sumOf(const QString& path) {
  QByteArray out;
  EXPECT_EQ(runProgram(u"sha256sum"_s, {u"--"_s, path}, &out), 0);
  return out.left(64).toStdString();
}

TEST(Sha256, HashesFilesAsSha256sumDoes) {
  TempFolder folder;
  // Sizes around the read chunk and the hash block.
  for (qint64 size : {0LL, 1LL, 64LL, 262143LL, 262144LL, 262145LL, 3000017LL}) {
    const QString path = folder.write(u"f"_s + QString::number(size), patternBytes(size, 3));
    EXPECT_EQ(integrity::hashFile(path.toStdString()).hex(), sha256sumOf(path)) << size;
  }
}

TEST(Sha256, HashesARangeOfAnOpenFileWithoutMovingItsPosition) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(700001, 5);
  const QString path = folder.write(u"pieces.bin"_s, bytes);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  file.seek(12345);
  struct Range {
    qint64 offset;
    qint64 length;
  };
  for (Range r :
       {Range{0, 700001}, Range{20, 300000}, Range{699999, 2}, Range{5, 0}, Range{700001, 0}}) {
    EXPECT_EQ(integrity::hashOpenFileRange(*files, file.number(), r.offset, r.length),
              integrity::sha256Of(QByteArrayView(bytes).sliced(r.offset, r.length)))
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
    EXPECT_EQ(QString::fromStdString(f.path()), path);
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
  TempFolder folder;
  const QByteArray bytes = patternBytes(600007, 9);
  const QString path = folder.write(u"source.bin"_s, bytes);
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
  EXPECT_EQ(piece.finish(), integrity::sha256Of("TSB0013file_0002.tsl" + bytes.left(300000)));
  EXPECT_EQ(whole.finish(), integrity::sha256Of(bytes));
}

TEST(Sha256, RefusesWhatItCannotRead) {
  TempFolder folder;
  EXPECT_THROW(integrity::hashFile(folder.file(u"missing"_s).toStdString()), RuntimeFailure);
  EXPECT_THROW(integrity::hashFile(folder.path().toStdString()), RuntimeFailure);  // a folder
}

TEST(Sha256, ReadingAheadGivesTheDigestOfTheRangeAndTellsAFailedRead) {
  // Ranges of a file of 9 MB + 5 bytes: across the reader's 4 MB chunks, from an odd offset, and
  // empty; each digest is the one of the same bytes hashed in one piece.
  TempFolder temp;
  const QByteArray bytes = patternBytes(9 * 1000 * 1000 + 5, 21);
  const QString path = temp.write(u"source.bin"_s, bytes);
  FaultFileServices files;
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::atomic<bool> goOn = false;
  struct Range {
    qint64 offset, length;
  };
  for (const Range r : {Range{0, bytes.size()}, Range{7, 4 * 1024 * 1024 + 1}, Range{3, 0},
                        Range{bytes.size() - 1, 1}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(
        integrity::hashOpenFileRangeReadingAhead(files, file.number(), r.offset, r.length, goOn),
        integrity::sha256Of(QByteArrayView(bytes).sliced(r.offset, r.length)));
  }
  // A read that fails in the second chunk is the failure told, on the hashing thread.
  files.fail({.kind = FileOp::kRead, .nth = 2, .path = path, .error = EIO});
  try {
    integrity::hashOpenFileRangeReadingAhead(files, file.number(), 0, bytes.size(), goOn);
    ADD_FAILURE() << "a failed read went unreported";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), path);
    EXPECT_EQ(failure.error(), EIO);
  }
  // Stopped before it starts, it ends without reading the range.
  const std::atomic<bool> stop = true;
  files.fail({.kind = FileOp::kRead, .path = path, .error = EIO, .lasting = true});
  EXPECT_NO_THROW(
      integrity::hashOpenFileRangeReadingAhead(files, file.number(), 0, bytes.size(), stop));
}

}  // namespace
