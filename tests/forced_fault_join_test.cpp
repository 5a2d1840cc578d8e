// Forced faults in whole joins, through the joiner and through start-up with the first piece
// as the argument: each run once for every operation of a fault-free join, with exactly that
// operation failing. The pieces and every other file stay untouched (a file under the rebuilt
// name included), no rebuilt file appears, the failure reaches the user naming what failed,
// and no completion is reported. A file under the older joiners' temporary name "TSLTemp.ede"
// stays as it was too: nothing proves that the program made it.
#include <gtest/gtest.h>

#include <QDir>

#include "app/form1.h"
#include "join/chain_joiner.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_fixture.h"
#include "tests/fault_sweep.h"
#include "tests/flush_order.h"
#include "tests/support/recording_window_services.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kTemp = u"tesselon/TSLTemp.ede"_s;

struct JoinCase {
  const char* name;
  qint64 sourceBytes;  // split into pieces of 1000 bytes
  bool earlierFiles;   // the rebuilt name is taken, and a temporary file is left over
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

const JoinCase kJoinScenes[] = {
    {"pieces alone", 2500, false},
    {"name taken and a leftover temporary file", 2500, true},
    {"exact multiple, empty end piece", 3000, false},
};

Scene makeJoinScene(const JoinCase& c) {
  Scene s;
  s.sourceBytes = patternBytes(c.sourceBytes, 4);
  s.source = s.folder->file(u"movie.avi"_s);
  splitIntoChain(*s.folder, s.sourceBytes, u"movie.avi"_s);
  s.firstPiece = s.outputFolder() + u"/file_0001.tsl"_s;
  if (c.earlierFiles) {
    s.folder->write(u"tesselon/movie.avi"_s, "the user's own movie.avi");
    s.folder->write(kTemp, "left over from a broken join");
  }
  return s;
}

Runner unitJoin() {
  return [](const Scene& s, Fault fault) {
    auto files = faultyFiles(fault);
    RunOutcome o;
    try {
      chain::ChainJoiner joiner(*files);
      if (joiner.join(s.firstPiece.toStdString()) != chain::ChainEnd::kComplete) {
        o.failed = true;
        o.told = u"the chain ended early at "_s + QString::fromStdString(joiner.state().piecePath);
      }
    } catch (const RuntimeFailure& failure) {
      o.failed = true;
      o.told = words::messageOf(failure);
    }
    return withCounts(o, *files);
  };
}

Runner windowJoin() {
  return [](const Scene& s, Fault fault) {
    auto window = std::make_unique<RecordingWindowServices>();
    RecordingWindowServices& shown = *window;
    Form1 form(std::move(window), faultyFiles(fault));
    form.Form_Load(s.firstPiece);
    RunOutcome run = windowOutcome(shown, form);
    // A join that finished ends the program; one that failed opens the window.
    EXPECT_EQ(shown.ended, !run.failed);
    if (!run.failed) {
      EXPECT_EQ(shown.exitCode, 0);
    }
    return withCounts(run, form.fileServices());
  };
}

// The rebuilt file holds the source, under its own name or, when that is taken, with
// "TSL.bak"; everything else but the temporary file is as it was.
void joinIsComplete(const Scene& s, const FolderSnapshot& before) {
  const bool taken = before.contains(u"tesselon/movie.avi"_s);
  const QString rebuilt = taken ? u"tesselon/movie.aviTSL.bak"_s : u"tesselon/movie.avi"_s;
  EXPECT_EQ(readFile(s.folder->file(rebuilt)), s.sourceBytes);
  FolderSnapshot after = takeSnapshot(s.folder->path());
  EXPECT_EQ(changedEntries(before, after), QStringList());
  EXPECT_EQ(after.contains(kTemp), before.contains(kTemp));
}

QStringList joinChanges(const FolderSnapshot& before, const FolderSnapshot& after) {
  return snapshotDifferences(before, after, false);
}

}  // namespace

class ForcedFaultJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ForcedFaultJoin, ThroughTheJoiner) {
  const JoinCase c = GetParam();
  runSweep({std::string("join (units), ") + c.name, [c] { return makeJoinScene(c); }, unitJoin(),
            joinIsComplete, joinChanges, false});
}

TEST_P(ForcedFaultJoin, ThroughStartUp) {
  const JoinCase c = GetParam();
  runSweep({std::string("join (start-up), ") + c.name, [c] { return makeJoinScene(c); },
            windowJoin(), joinIsComplete, joinChanges, true, true});
}

INSTANTIATE_TEST_SUITE_P(Scenes, ForcedFaultJoin, ::testing::ValuesIn(kJoinScenes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The durability order of whole joins, read from the operation log, so that a run of the suite
// without root (where no power can be cut) still catches a flush left out or put after the name:
// the rebuilt file is flushed before it gets its name and named only once complete, and its name
// is flushed before the join returns. Through the joiner and through start-up, into a file
// without a name and into a hidden file, under the base name and under the "TSL.bak" name.
TEST(FlushOrder, JoinsFlushTheRebuiltFileBeforeItIsNamedAndTheNameBeforeTheyReturn) {
  for (const JoinCase& c : {kJoinScenes[0], kJoinScenes[1], kJoinScenes[2]})
    for (bool startUp : {false, true})
      for (bool unnamed : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (startUp ? ", start-up" : ", joiner") +
                     (unnamed ? ", unnamed" : ", hidden"));
        Scene s = makeJoinScene(c);
        auto files = std::make_unique<FaultFileServices>(makeSystemFileServices());
        files->setUnnamedFiles(unnamed);
        std::vector<FaultFileServices::Operation> log;
        if (startUp) {
          auto window = std::make_unique<RecordingWindowServices>();
          RecordingWindowServices& shown = *window;
          Form1 form(std::move(window), std::move(files));
          form.Form_Load(s.firstPiece);
          ASSERT_FALSE(windowOutcome(shown, form).failed);
          ASSERT_TRUE(shown.ended);
          log = dynamic_cast<FaultFileServices&>(form.fileServices()).operations();
        } else {
          chain::ChainJoiner joiner(*files);
          ASSERT_EQ(joiner.join(s.firstPiece.toStdString()), chain::ChainEnd::kComplete);
          log = files->operations();
        }
        const FlushOrder order = checkFlushOrder(log);
        EXPECT_EQ(order.breaches, QStringList()) << describeLog(log);
        const QString rebuilt =
            s.outputFolder() + (c.earlierFiles ? u"/movie.aviTSL.bak"_s : u"/movie.avi"_s);
        ASSERT_EQ(order.named.size(), 1) << describeLog(log);
        EXPECT_EQ(QDir::cleanPath(order.named.front()), QDir::cleanPath(rebuilt));
        EXPECT_EQ(readFile(rebuilt), s.sourceBytes);
      }
}

// Under a name of the user's choosing (join --out FILE) the order is the same: flushed before
// it is named, the name flushed before the join returns; a taken name gets "TSL.bak" and the
// file under it stays as it was.
TEST(FlushOrder, AJoinUnderAnotherNameFlushesAsUnderItsOwn) {
  for (bool taken : {false, true})
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(taken ? "name taken" : "name free") +
                   (unnamed ? ", unnamed" : ", hidden"));
      Scene s = makeJoinScene(kJoinScenes[0]);
      TempFolder elsewhere;
      if (taken) elsewhere.write(u"rebuilt.bin"_s, "the user's");
      auto files = std::make_unique<FaultFileServices>(makeSystemFileServices());
      files->setUnnamedFiles(unnamed);
      chain::ChainJoiner joiner(*files);
      chain::JoinOptions options;
      options.outputFolder = elsewhere.path().toStdString();
      options.outputName = "rebuilt.bin";
      ASSERT_EQ(joiner.join(s.firstPiece.toStdString(), options), chain::ChainEnd::kComplete);
      const std::vector<FaultFileServices::Operation> log = files->operations();
      const FlushOrder order = checkFlushOrder(log);
      EXPECT_EQ(order.breaches, QStringList()) << describeLog(log);
      const QString rebuilt = elsewhere.file(taken ? u"rebuilt.binTSL.bak"_s : u"rebuilt.bin"_s);
      ASSERT_EQ(order.named.size(), 1) << describeLog(log);
      EXPECT_EQ(QDir::cleanPath(order.named.front()), QDir::cleanPath(rebuilt));
      EXPECT_EQ(QString::fromStdString(joiner.rebuiltPath()), rebuilt);
      EXPECT_EQ(readFile(rebuilt), s.sourceBytes);
      if (taken) {
        EXPECT_EQ(readFile(elsewhere.file(u"rebuilt.bin"_s)), "the user's");
      }
    }
}

// A write that the system reports only when the rebuilt file is closed is the last word on its
// data where nothing was flushed (--no-sync), and still a failure where it was: the join fails
// and the name it gave goes again. Into a file without a name and into a hidden one.
TEST(ForcedFaultJoinClose, AFailedCloseOfTheRebuiltFileFailsTheJoinAndLeavesNothing) {
  for (bool flush : {false, true})
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(flush ? "flushing" : "not flushing") +
                   (unnamed ? ", unnamed" : ", hidden"));
      Scene s = makeJoinScene(kJoinScenes[0]);
      const FolderSnapshot before = takeSnapshot(s.folder->path());
      FaultFileServices files(makeSystemFileServices());
      files.setUnnamedFiles(unnamed);
      // The rebuilt file is the one that got the rebuilt name; its close, right after, fails.
      const QString rebuilt = QDir::cleanPath(s.outputFolder() + u"/movie.avi"_s);
      bool armed = false;
      files.before = [&](FileOp kind, const QString& path) {
        if (kind != FileOp::kClose || armed) return;
        for (const FaultFileServices::Operation& op : files.operations()) {
          if ((op.call != FileCall::kRename && op.call != FileCall::kNameUnnamed) ||
              QDir::cleanPath(op.path) != rebuilt) {
            continue;
          }
          const QString output = op.call == FileCall::kRename ? op.from : op.path;
          if (path != output) return;
          files.fail({FileOp::kClose, 1, output});
          armed = true;
        }
      };
      chain::ChainJoiner joiner(files);
      chain::JoinOptions options;
      options.flush = flush;
      EXPECT_THROW(joiner.join(s.firstPiece.toStdString(), options), RuntimeFailure);
      files.before = nullptr;
      ASSERT_TRUE(files.injected()) << describeLog(files.operations());
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(s.folder->path()), false), QStringList());
      EXPECT_EQ(files.openFiles(), 0);
    }
}
