// Tests of what a split takes from its source besides the bytes, on real files: its permission
// bits (a private file gives private pieces), its kind (only an ordinary file is split) and its
// stillness (a source that changes while it is read fails the split, which leaves nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <functional>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/support/fault_file_services.h"
#include "tests/split_fixture.h"
#include "tests/temp_folder.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

int modeOf(const QString& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return static_cast<int>(st.st_mode & 07777);
}

void setMode(const QString& path, int mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

// The process's file-creation mask set to `mask` while alive.
class Umask {
 public:
  explicit Umask(int mask) : before_(::umask(static_cast<mode_t>(mask))) {}
  ~Umask() { ::umask(before_); }

 private:
  mode_t before_;
};

class SplitSourceTest : public SplitFixture {
 protected:
  ChainedForm chained;
  SelfRestoringForm selfRestoring;
};

TEST_F(SplitSourceTest, EveryFileWrittenTakesTheSourcesPermissionsWithinTheMask) {
  struct Case {
    int source;
    int mask;
    int written;  // the pieces and the checksum file (and the .bat script)
    int script;   // the POSIX restore script: its run bits where it may be read
  };
  const Case cases[] = {
      {0600, 022, 0600, 0700}, {0644, 077, 0600, 0700}, {0640, 022, 0640, 0750},
      {0644, 022, 0644, 0755}, {0664, 002, 0664, 0775},
  };
  for (const Case& c : cases) {
    for (const PieceForm* form :
         {static_cast<const PieceForm*>(&chained), static_cast<const PieceForm*>(&selfRestoring)}) {
      SCOPED_TRACE(testing::Message() << std::oct << "source " << c.source << " mask " << c.mask
                                      << (form == &chained ? " chained" : " self-restoring"));
      QDir(outputFolder()).removeRecursively();
      const QString source = temp.write(u"movie.avi"_s, patternBytes(350000, 3));
      setMode(source, c.source);
      Umask masked(c.mask);
      SplitSettings settings = settingsFor(source, u"100"_s);
      settings.flush = false;  // the modes are the point here, not the disk
      SplitResult result = runSplit(*files, settings, *form);
      ASSERT_TRUE(result.split);
      ASSERT_GE(result.writtenFiles.size(), 5);
      for (const std::string& written : result.writtenFiles) {
        const QString name = QString::fromStdString(written);
        const int expected = name.endsWith(u".sh"_s) ? c.script : c.written;
        EXPECT_EQ(modeOf(outputFolder() + u"/"_s + name), expected) << name.toStdString();
      }
      EXPECT_EQ(modeOf(source), c.source);  // only read
    }
  }
}

TEST_F(SplitSourceTest, WhatIsNotAnOrdinaryFileIsRefusedBeforeAnythingIsMade) {
  const QString fifo = temp.file(u"pipe"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& source : {fifo, u"/dev/null"_s, u"/dev/zero"_s}) {
    SCOPED_TRACE(source.toStdString());
    SplitSettings settings = settingsFor(source, u"1"_s);
    try {
      runSplit(*files, settings, chained);
      ADD_FAILURE() << "split";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(QString::fromStdString(failure.path()), source);
      EXPECT_NE(words::reasonOf(failure).str().find("通常のファイルではない"), std::string::npos)
          << words::reasonOf(failure).str();
    }
    EXPECT_EQ(listFolder(temp.path()), QStringList{u"pipe"_s});
  }
}

// The pieces are read back once, on the worker that wrote each, for the checksum file and the
// recovery files both, and read again for the recovery data: a read that fails anywhere there
// fails the split and leaves the folder as it was.
TEST_F(SplitSourceTest, AReadBackFailingWhileTheObserversAreFedLeavesNothing) {
  const QByteArray bytes = patternBytes(1'200'000, 4);
  const QString source = temp.write(u"movie.avi"_s, bytes);
  for (int copies : {1, 4}) {
    auto settingsOf = [&](const QString& location) {
      SplitSettings settings = settingsFor(source, u"100"_s);
      settings.recovery = recoveryAmountFromText("25%");
      settings.outputLocation = location.toStdString();
      return settings;
    };
    std::vector<int> readBacks;  // the numbers, among all reads, of those not of the source
    {
      FaultFileServices counting;
      counting.setConcurrentCopies(copies);
      const QString location = temp.file(u"count"_s);
      QDir().mkpath(location);
      runSplit(counting, settingsOf(location), chained);
      int reads = 0;
      for (const auto& op : counting.operations()) {
        if (op.kind != FileOp::kRead) continue;
        ++reads;
        if (op.path != source) readBacks.push_back(reads);
      }
      QDir(location).removeRecursively();
    }
    ASSERT_GT(readBacks.size(), 10u);
    for (int nth : {readBacks.front(), readBacks[readBacks.size() / 2], readBacks.back()}) {
      FaultFileServices faulty;
      faulty.setConcurrentCopies(copies);
      faulty.fail({FileOp::kRead, nth});
      EXPECT_THROW(runSplit(faulty, settingsOf(temp.path()), chained), RuntimeFailure)
          << copies << " copies, read " << nth;
      EXPECT_EQ(listFolder(temp.path()), QStringList{u"movie.avi"_s}) << copies << ", " << nth;
    }
  }
}

// How the source is changed while it is read.
enum class Change { kOverwrite, kCut, kGrow };

struct ChangeCase {
  const char* name;
  Change change;
  int atRead;  // before the source's nth read (a piece's copy or a chunk of its digest); 0: last
  int copies;  // concurrentCopies: 1 keeps every read on the calling thread
  // Recovery files too ("N%"), whose hashes are fed from the pieces as they are read back, and
  // whose data reads the staged pieces again once the source is known to have stayed.
  const char* recovery = "";
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class SplitSourceChangeTest : public SplitSourceTest,
                              public ::testing::WithParamInterface<ChangeCase> {};

// The source is changed in place by a real write of another opening, as another program would,
// at a chosen read; the split must fail, say why, and leave the folder as it was.
TEST_P(SplitSourceChangeTest, FailsAndLeavesNothing) {
  const ChangeCase& c = GetParam();
  const QByteArray bytes = patternBytes(1'200'000, 9);
  const QString source = temp.write(u"movie.avi"_s, bytes);
  auto settingsOf = [&] {
    SplitSettings settings = settingsFor(source, u"100"_s);
    settings.recovery = recoveryAmountFromText(c.recovery);
    return settings;
  };
  auto countReads = [&] {
    FaultFileServices counting;
    counting.setConcurrentCopies(c.copies);
    SplitSettings settings = settingsOf();
    settings.outputLocation = temp.file(u"count"_s).toStdString();
    QDir().mkpath(QString::fromStdString(settings.outputLocation));
    runSplit(counting, settings, chained);
    int reads = 0;
    for (const auto& op : counting.operations())
      reads += op.kind == FileOp::kRead && op.path == source;
    QDir(QString::fromStdString(settings.outputLocation)).removeRecursively();
    return reads;
  };
  const int last = countReads();
  ASSERT_GT(last, 3);
  const int at = c.atRead == 0 ? last : c.atRead;

  FaultFileServices faulty;
  faulty.setConcurrentCopies(c.copies);
  std::atomic<int> reads = 0;
  faulty.before = [&](FileOp kind, const QString& path) {
    if (kind != FileOp::kRead || path != source || ++reads != at) return;
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    switch (c.change) {
      case Change::kOverwrite:
        f.seek(600'000);
        f.write(QByteArray(5000, 'X'));
        break;
      case Change::kCut:
        f.resize(1'000'000);
        break;
      case Change::kGrow:
        f.seek(f.size());
        f.write("more");
        break;
    }
  };
  try {
    runSplit(faulty, settingsOf(), chained);
    ADD_FAILURE() << "the split of a changing source succeeded";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), source);
    EXPECT_TRUE(QString::fromStdString(failure.reason()).contains(u"書き換えられました"_s))
        << failure.reason();
  }
  EXPECT_GE(reads.load(), at);                                      // the change was made
  EXPECT_EQ(listFolder(temp.path()), QStringList{u"movie.avi"_s});  // no folder, no piece
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SplitSourceChangeTest,
    ::testing::Values(ChangeCase{"overwrite_first_read", Change::kOverwrite, 1, 0},
                      ChangeCase{"overwrite_third_read", Change::kOverwrite, 3, 0},
                      ChangeCase{"overwrite_last_read", Change::kOverwrite, 0, 0},
                      ChangeCase{"overwrite_one_thread", Change::kOverwrite, 4, 1},
                      ChangeCase{"overwrite_last_one_thread", Change::kOverwrite, 0, 1},
                      ChangeCase{"cut_second_read", Change::kCut, 2, 0},
                      ChangeCase{"cut_last_read_one_thread", Change::kCut, 0, 1},
                      ChangeCase{"grow_second_read", Change::kGrow, 2, 0},
                      ChangeCase{"grow_last_read", Change::kGrow, 0, 0},
                      ChangeCase{"overwrite_third_read_recovery", Change::kOverwrite, 3, 0, "20%"},
                      ChangeCase{"overwrite_last_read_recovery", Change::kOverwrite, 0, 0, "20%"},
                      ChangeCase{"cut_last_read_one_thread_recovery", Change::kCut, 0, 1, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
