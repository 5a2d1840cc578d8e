// Tests of the copy queue: copies on worker threads land byte for byte, failures come back to
// the waiting thread, cancelling waits for what runs, and with no thread to be had the copies
// run on the calling thread.
#include "staging/copy_queue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/failure.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

class CopyQueueTest : public ::testing::TestWithParam<int> {
 protected:
  FaultFileServices files;
  TempFolder temp;
};

TEST_P(CopyQueueTest, ManyCopiesLandWhereTheyWereAsked) {
  const int workers = GetParam();
  const QByteArray source = patternBytes(3'000'000, 11);
  FileNumber in = files.openFree(temp.write(u"source.bin"_s, source), OpenMode::kBinaryRead);
  constexpr int kPieces = 40;
  constexpr qint64 kPiece = 75'000;
  std::vector<FileNumber> outs;
  {
    CopyQueue queue(files, workers);
    std::vector<qint64> tickets;
    for (int i = 0; i < kPieces; ++i) {
      outs.push_back(files.openFree(temp.file(u"p"_s + QString::number(i)), OpenMode::kBinaryNew));
      files.writeBytes(outs.back(), "HEAD");  // the copy goes behind it, at offset 4
      tickets.push_back(queue.add({in, i * kPiece, outs.back(), 4, kPiece}));
    }
    for (qint64 t : tickets) queue.wait(t);
  }
  // The source's position was not used: it still reads from its start.
  EXPECT_EQ(files.readBytes(in, 3), source.left(3).toStdString());
  files.closeAll();
  for (int i = 0; i < kPieces; ++i) {
    EXPECT_EQ(readFile(temp.file(u"p"_s + QString::number(i))),
              "HEAD" + source.mid(i * kPiece, kPiece))
        << i;
  }
}

// An observed copy lands as a plain one does, and hands over every byte it wrote once, in
// order, with its offset in the target, without reading the target back: a copy that spans
// several chunks, one shorter than a chunk, and one of no bytes.
TEST_P(CopyQueueTest, AnObservedCopyHandsOverEveryByteItWritesOnce) {
  const QByteArray source = patternBytes(2'600'000, 7);
  FileNumber in = files.openFree(temp.write(u"source.bin"_s, source), OpenMode::kBinaryRead);
  struct Case {
    qint64 from, size;
  };
  const Case cases[] = {{100, 2'500'000}, {5, 1000}, {0, 0}};
  std::atomic<int> targetReads = 0;
  files.before = [&](FileOp kind, const QString& path) {
    if (kind == FileOp::kRead && path != temp.file(u"source.bin"_s)) ++targetReads;
  };
  std::vector<FileNumber> outs;
  std::vector<QByteArray> seen(std::size(cases));
  std::vector<std::vector<std::pair<qint64, qint64>>> chunks(std::size(cases));  // at, size
  {
    CopyQueue queue(files, GetParam());
    std::vector<qint64> tickets;
    for (size_t i = 0; i < std::size(cases); ++i) {
      outs.push_back(files.openFree(temp.file(u"p"_s + QString::number(i)), OpenMode::kBinaryNew));
      files.writeBytes(outs.back(), "HEAD");
      CopyQueue::Job job{in, cases[i].from, outs.back(), 4, cases[i].size};
      job.observe = [&, i](qint64 at, std::span<const std::byte> bytes) {
        chunks[i].emplace_back(at, std::ssize(bytes));
        seen[i].append(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
      };
      tickets.push_back(queue.add(job));
    }
    for (qint64 t : tickets) queue.wait(t);
  }
  files.closeAll();
  EXPECT_EQ(targetReads, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const QByteArray expected = source.mid(cases[i].from, cases[i].size);
    EXPECT_EQ(readFile(temp.file(u"p"_s + QString::number(i))), "HEAD" + expected);
    EXPECT_EQ(seen[i], expected);
    // Each chunk follows the one before it, the first right behind the header.
    qint64 next = 4;
    for (const auto& [at, size] : chunks[i]) {
      EXPECT_EQ(at, next);
      next = at + size;
    }
    EXPECT_EQ(next, 4 + cases[i].size);
  }
}

// What an observer throws is the copy's failure, for the one who waits for it.
TEST_P(CopyQueueTest, AnObserversFailureReachesTheOneWhoWaits) {
  FileNumber in =
      files.openFree(temp.write(u"source.bin"_s, patternBytes(3000)), OpenMode::kBinaryRead);
  FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  CopyQueue queue(files, GetParam());
  CopyQueue::Job job{in, 0, out, 0, 3000};
  job.observe = [](qint64, std::span<const std::byte>) {
    throw RuntimeFailure(u"hash"_s, u"observer"_s, u"refused"_s);
  };
  const qint64 ticket = queue.add(job);
  try {
    queue.wait(ticket);
    ADD_FAILURE() << "the observer's failure was lost";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), u"observer"_s);
  }
}

TEST_P(CopyQueueTest, AFailureReachesTheOneWhoWaitsForThatCopy) {
  FileNumber in =
      files.openFree(temp.write(u"source.bin"_s, patternBytes(1000)), OpenMode::kBinaryRead);
  FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  CopyQueue queue(files, GetParam());
  qint64 good = queue.add({in, 0, out, 0, 500});
  qint64 tooLong = queue.add({in, 900, out, 500, 200});  // the source ends first
  qint64 alsoGood = queue.add({in, 500, out, 500, 400});
  queue.wait(good);
  try {
    queue.wait(tooLong);
    ADD_FAILURE() << "a copy past the end succeeded";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), temp.file(u"source.bin"_s));
  }
  queue.wait(alsoGood);
}

TEST_P(CopyQueueTest, CancelWaitsForRunningCopiesAndDropsTheRest) {
  FileNumber in =
      files.openFree(temp.write(u"source.bin"_s, patternBytes(2'000'000)), OpenMode::kBinaryRead);
  FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  std::atomic<int> started = 0;
  files.before = [&](FileOp kind, const QString&) {
    if (kind == FileOp::kRead) ++started;  // each copy reads its source; nothing else reads here
  };
  CopyQueue queue(files, GetParam());
  for (int i = 0; i < 200; ++i) queue.add({in, 0, out, 0, 2'000'000});
  queue.cancel();
  const int afterCancel = started;
  // Nothing runs once cancel() has returned: the files can be closed.
  files.closeAll();
  EXPECT_EQ(started, afterCancel);
  EXPECT_LE(afterCancel, 200);
}

// In a child process whose address space has no room left for a thread's stack, every worker is
// refused: the queue must still run each copy, on the calling thread, rather than lose it.
TEST(CopyQueueThreads, WithNoThreadToBeHadTheCopiesRunOnTheCallingThread) {
  FaultFileServices files;
  TempFolder temp;
  const QByteArray source = patternBytes(300'000, 5);
  FileNumber in = files.openFree(temp.write(u"source.bin"_s, source), OpenMode::kBinaryRead);
  FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere = 0;
  files.before = [&](FileOp, const QString&) {
    if (std::this_thread::get_id() != caller) ++elsewhere;
  };
  EXPECT_EXIT(
      {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        rlimit room{};
        ::getrlimit(RLIMIT_AS, &room);
        // Room for a copy's 1 MiB buffer and a little heap, less than any thread's stack (8 MiB).
        room.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (3 << 20);
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &room) != 0) std::_Exit(2);
        {
          CopyQueue queue(files, 4);
          std::vector<qint64> tickets;
          for (int i = 0; i < 3; ++i) {
            tickets.push_back(queue.add({in, i * 100'000, out, i * 100'000, 100'000}));
          }
          for (qint64 t : tickets) queue.wait(t);
        }
        files.closeAll();
        std::_Exit(elsewhere == 0 && readFile(temp.file(u"out.bin"_s)) == source ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyQueueTest, ::testing::Values(0, 1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "_workers"; });

}  // namespace
