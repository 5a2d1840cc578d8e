// Forced faults: whole splits and joins run once for every operation of a fault-free run, with
// exactly that operation failing, and must keep every promise: what existed is untouched, no
// file is replaced, nothing is left behind, the failure reaches the user naming what failed,
// and no completion is reported.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <iostream>
#include <memory>

#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/fault_file_services.h"
#include "tests/fault_runs.h"
#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

namespace {

const QString kDone = u"完了しました。"_qs;

// A folder prepared for one run: the source and, for some cases, an earlier split's output.
struct Scene {
  std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
  QString source;
  QByteArray sourceBytes;
  QString outputFolder() const { return folder->file(u"tesselon"_qs); }
};

struct SceneCase {
  const char* name;
  qint64 sourceBytes;  // split into pieces of 1000 bytes
  bool earlierOutput;  // an output folder holding earlier pieces, a script and a user's file
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

const SceneCase kSplitScenes[] = {
    {"fresh folder", 2500, false},
    {"earlier output", 2500, true},
    {"exact multiple over earlier output", 3000, true},
};

Scene makeScene(const SceneCase& c) {
  Scene s;
  s.sourceBytes = patternBytes(c.sourceBytes, 7);
  s.source = s.folder->write(u"movie.avi"_qs, s.sourceBytes);
  if (c.earlierOutput) {
    s.folder->write(u"tesselon/file_0001.tsl"_qs, "an earlier first piece");
    s.folder->write(u"tesselon/file_0009.tsl"_qs, "a piece of another split");
    s.folder->write(u"tesselon/movie.avi.bat"_qs, "an earlier script\r\n");
    s.folder->write(u"tesselon/notes.txt"_qs, "the user's own file");
  }
  return s;
}

// What one run did, as the promises need it.
struct Outcome : RunOutcome {
  std::optional<RuntimeFailure> injected;
  int openFiles = 0;
  std::map<FileOp, int> counts;
};

Outcome withCounts(RunOutcome run, FileServices& files) {
  auto& f = dynamic_cast<FaultFileServices&>(files);
  Outcome o;
  static_cast<RunOutcome&>(o) = std::move(run);
  o.injected = f.injected();
  o.openFiles = f.openFiles();
  for (FileOp op : kAllFileOps) o.counts[op] = f.count(op);
  return o;
}

// One way of running: through the units, or through the window's handler.
using Fault = std::optional<std::pair<FileOp, int>>;
using Runner = std::function<Outcome(const Scene&, Fault)>;

SplitSettings settingsFor(const Scene& s) {
  SplitSettings settings;
  settings.source = s.source;
  settings.baseName = u"movie.avi"_qs;
  settings.sizeText = u"1"_qs;
  settings.outputLocation = s.folder->path() + u"/"_qs;
  return settings;
}

std::unique_ptr<FaultFileServices> faultyFiles(Fault fault) {
  auto files = std::make_unique<FaultFileServices>(makeSystemFileServices());
  if (fault) files->failAt(fault->first, fault->second);
  return files;
}

Runner unitSplit(const PieceForm& form) {
  return [&form](const Scene& s, Fault fault) {
    auto files = faultyFiles(fault);
    return withCounts(splitThroughUnits(*files, settingsFor(s), form), *files);
  };
}

Runner windowSplit(bool selfRestoring) {
  return [selfRestoring](const Scene& s, Fault fault) {
    Outcome o;
    RunOutcome run = splitThroughWindow(faultyFiles(fault), settingsFor(s), selfRestoring,
                                        [&](FileServices& files) { o = withCounts({}, files); });
    static_cast<RunOutcome&>(o) = run;
    return o;
  };
}

// Checks that the split's output stands complete beside what was there before.
using SuccessCheck = std::function<void(const Scene&, const FolderSnapshot& before)>;

void chainIsComplete(const Scene& s, const FolderSnapshot& before) {
  QString out = s.outputFolder();
  QString why;
  auto chain = followChain(
      [&](const QString& name) -> std::optional<QByteArray> {
        if (!QFile::exists(out + u"/"_qs + name)) return std::nullopt;
        return readFile(out + u"/"_qs + name);
      },
      u"file_0001.tsl"_qs, &why);
  ASSERT_TRUE(chain) << why.toStdString();
  EXPECT_EQ(chain->data, s.sourceBytes);
  EXPECT_EQ(chain->baseName, u"movie.avi"_qs);
  // Everything but the pieces of this split is as it was.
  FolderSnapshot others = before;
  for (const QString& name : chain->pieceNames) others.erase(u"tesselon/"_qs + name);
  EXPECT_EQ(changedEntries(others, takeSnapshot(s.folder->path())), QStringList());
}

// The raw pieces hold the source in order, both scripts stand beside them, and the shell script
// rebuilds the source.
void selfRestoringIsComplete(const Scene& s, const FolderSnapshot& before) {
  QString out = s.outputFolder();
  const qint64 pieces = s.sourceBytes.size() / 1000 + 1;
  QByteArray joined;
  QStringList ours{u"movie.avi.bat"_qs, u"movie.avi.sh"_qs};
  for (qint64 n = 1; n <= pieces; ++n) {
    QString name = u"file_"_qs + QString::number(n).rightJustified(4, u'0') + u".tsl"_qs;
    ours.append(name);
    joined += readFile(out + u"/"_qs + name);
  }
  EXPECT_EQ(joined, s.sourceBytes);
  EXPECT_TRUE(readFile(out + u"/movie.avi.bat"_qs).startsWith("copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"));
  FolderSnapshot others = before;
  for (const QString& name : ours) others.erase(u"tesselon/"_qs + name);
  EXPECT_EQ(changedEntries(others, takeSnapshot(s.folder->path())), QStringList());
  QByteArray err;
  ASSERT_EQ(runProgram(u"/bin/sh"_qs, {u"movie.avi.sh"_qs}, nullptr, &err, out), 0) << err.toStdString();
  EXPECT_EQ(readFile(out + u"/movie.avi"_qs), s.sourceBytes);
}

// The tally of one sweep, printed so that the run shows how much was checked.
struct Tally {
  int operations = 0;   // counted operations of the fault-free run
  int injected = 0;     // runs in which the planned fault was raised
  int failures = 0;     // runs that reported the failure
  int tolerated = 0;    // runs that lost nothing and finished despite the fault (cleanup only)
  int promises = 0;     // promises checked over all runs
};

// Runs `run` fault-free, then once for every counted operation of that run with exactly that
// operation failing, and checks the promises after each.
Tally sweep(const SceneCase& scene, const Runner& run, const SuccessCheck& complete,
            bool windowLevel) {
  Tally tally;
  std::map<FileOp, int> baseline;
  {
    Scene s = makeScene(scene);
    FolderSnapshot before = takeSnapshot(s.folder->path());
    Outcome o = run(s, std::nullopt);
    EXPECT_FALSE(o.failed) << o.told.toStdString();
    complete(s, before);
    baseline = o.counts;
  }
  for (auto [op, n] : baseline) tally.operations += n;
  EXPECT_GT(tally.operations, 0);

  for (FileOp op : kAllFileOps) {
    for (int n = 1; n <= baseline[op]; ++n) {
      SCOPED_TRACE(std::string(scene.name) + ": " + fileOpName(op) + " #" + std::to_string(n));
      Scene s = makeScene(scene);
      FolderSnapshot before = takeSnapshot(s.folder->path());
      Outcome o = run(s, std::make_pair(op, n));
      // The run is deterministic: the operation that the fault-free run made is made again.
      EXPECT_TRUE(o.injected) << "the fault did not fire";
      if (!o.injected) continue;
      ++tally.injected;
      EXPECT_EQ(o.openFiles, 0) << "files left open";
      ++tally.promises;
      if (windowLevel) {
        EXPECT_FALSE(o.pointerLeftBusy);
        EXPECT_FALSE(o.busyLeftSet);
        tally.promises += 2;
      }
      if (!o.failed) {
        // Only a step after the output stood complete may fail without a word.
        ++tally.tolerated;
        complete(s, before);
        ++tally.promises;
        continue;
      }
      ++tally.failures;
      EXPECT_TRUE(o.told.contains(o.injected->message()))
          << "told: " << o.told.toStdString() << "\nfault: " << o.injected->message().toStdString();
      EXPECT_FALSE(o.completionShown) << "完了しました。 shown after a failure";
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(s.folder->path()), true), QStringList());
      tally.promises += 3;
    }
  }
  return tally;
}

void report(const std::string& what, const Tally& t) {
  std::cout << "[ faults   ] " << what << ": " << t.operations << " operations, " << t.injected
            << " faults injected, " << t.failures << " reported, " << t.tolerated
            << " tolerated after completion, " << t.promises << " promises checked\n";
}

const ChainedForm kChained;
const SelfRestoringForm kSelfRestoring;

}  // namespace

class ForcedFaultSplit : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ForcedFaultSplit, ChainedSplitThroughTheUnits) {
  Tally t = sweep(GetParam(), unitSplit(kChained), chainIsComplete, false);
  report(std::string("chained split (units), ") + GetParam().name, t);
}

TEST_P(ForcedFaultSplit, ChainedSplitThroughTheWindow) {
  Tally t = sweep(GetParam(), windowSplit(false), chainIsComplete, true);
  report(std::string("chained split (window), ") + GetParam().name, t);
}

TEST_P(ForcedFaultSplit, SelfRestoringSplitThroughTheUnits) {
  Tally t = sweep(GetParam(), unitSplit(kSelfRestoring), selfRestoringIsComplete, false);
  report(std::string("self-restoring split (units), ") + GetParam().name, t);
}

TEST_P(ForcedFaultSplit, SelfRestoringSplitThroughTheWindow) {
  Tally t = sweep(GetParam(), windowSplit(true), selfRestoringIsComplete, true);
  report(std::string("self-restoring split (window), ") + GetParam().name, t);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ForcedFaultSplit, ::testing::ValuesIn(kSplitScenes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The double itself: it counts, forwards and fails exactly the operation it was told to.
TEST(FaultFileServices, FailsOnlyTheChosenOperationAndCountsCopiesAsReadAndWrite) {
  TempFolder folder;
  QString a = folder.write(u"a"_qs, patternBytes(1000));
  FaultFileServices files(makeSystemFileServices());
  files.failAt(FileOp::kWrite, 2);
  FileNumber in = files.freeNumber();
  files.open(in, a, OpenMode::kBinaryRead);
  FileNumber out = files.freeNumber();
  files.open(out, folder.file(u"b"_qs), OpenMode::kBinaryNew);
  files.writeBytes(out, "head");  // write #1
  EXPECT_THROW(files.copy(in, out, 1000), RuntimeFailure);  // read #1, write #2 fails half-way
  ASSERT_TRUE(files.injected());
  EXPECT_EQ(files.injected()->path(), folder.file(u"b"_qs));
  EXPECT_EQ(files.count(FileOp::kRead), 1);
  EXPECT_EQ(files.count(FileOp::kWrite), 2);
  files.copy(in, out, 500);  // the fault fires once only
  files.close(out);
  files.close(in);
  EXPECT_EQ(files.openFiles(), 0);
  EXPECT_EQ(readFile(folder.file(u"b"_qs)), "head" + patternBytes(1000));
}
