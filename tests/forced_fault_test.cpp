// Forced faults in whole splits, both forms, through the units and through the window: each run
// once for every operation of a fault-free run, with exactly that operation failing. What
// existed stays untouched, no file is replaced, nothing but an empty output folder is left
// behind, the failure reaches the user naming what failed, and no completion is reported.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <iostream>
#include <memory>

#include "platform/open_file.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/fault_sweep.h"
#include "tests/flush_order.h"
#include "tests/sanitizer.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const ChainedForm kChained;
const SelfRestoringForm kSelfRestoring;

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
  s.source = s.folder->write(u"movie.avi"_s, s.sourceBytes);
  if (c.earlierOutput) {
    s.folder->write(u"tesselon/file_0001.tsl"_s, "an earlier first piece");
    s.folder->write(u"tesselon/file_0009.tsl"_s, "a piece of another split");
    s.folder->write(u"tesselon/movie.avi.bat"_s, "an earlier script\r\n");
    s.folder->write(u"tesselon/notes.txt"_s, "the user's own file");
  }
  return s;
}

SplitSettings settingsFor(const Scene& s, const QString& recovery = {}) {
  SplitSettings settings;
  settings.recovery = recoveryAmountFromText(recovery.toStdString());
  settings.source = s.source.toStdString();
  settings.baseName = (u"movie.avi"_s).toStdString();
  settings.sizeText = (u"1"_s).toStdString();
  settings.outputLocation = (s.folder->path() + u"/"_s).toStdString();
  return settings;
}

Runner unitSplit(const PieceForm& form) {
  return [&form](const Scene& s, Fault fault) {
    auto files = faultyFiles(fault);
    return withCounts(splitThroughUnits(*files, settingsFor(s), form), *files);
  };
}

// A split that writes recovery files too: two recovery slices over the set.
Runner unitSplitWithRecovery(const PieceForm& form) {
  return [&form](const Scene& s, Fault fault) {
    auto files = faultyFiles(fault);
    return withCounts(splitThroughUnits(*files, settingsFor(s, u"2"_s), form), *files);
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

// The chain rebuilds the source, and everything but its pieces is as it was.
void chainIsComplete(const Scene& s, const FolderSnapshot& before) {
  QString out = s.outputFolder();
  QString why;
  auto chain = followChain(piecesInFolder(out), u"file_0001.tsl"_s, &why);
  ASSERT_TRUE(chain) << why.toStdString();
  EXPECT_EQ(chain->data, s.sourceBytes);
  EXPECT_EQ(chain->baseName, u"movie.avi"_s);
  // Everything but the pieces of this split is as it was.
  FolderSnapshot others = before;
  for (const QString& name : chain->pieceNames) others.erase(u"tesselon/"_s + name);
  EXPECT_EQ(changedEntries(others, takeSnapshot(s.folder->path())), QStringList());
}

// The raw pieces hold the source in order, both scripts stand beside them, and the shell script
// rebuilds the source.
void selfRestoringIsComplete(const Scene& s, const FolderSnapshot& before) {
  QString out = s.outputFolder();
  const qint64 pieces = s.sourceBytes.size() / 1000 + 1;
  QByteArray joined;
  QStringList ours{u"movie.avi.bat"_s, u"movie.avi.sh"_s};
  for (qint64 n = 1; n <= pieces; ++n) {
    QString name = u"file_"_s + QString::number(n).rightJustified(4, u'0') + u".tsl"_s;
    ours.append(name);
    joined += readFile(out + u"/"_s + name);
  }
  EXPECT_EQ(joined, s.sourceBytes);
  EXPECT_TRUE(readFile(out + u"/movie.avi.bat"_s)
                  .startsWith("copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"));
  FolderSnapshot others = before;
  for (const QString& name : ours) others.erase(u"tesselon/"_s + name);
  EXPECT_EQ(changedEntries(others, takeSnapshot(s.folder->path())), QStringList());
  QByteArray err;
  ASSERT_EQ(runProgram(u"/bin/sh"_s, {u"movie.avi.sh"_s}, nullptr, &err, out), 0)
      << err.toStdString();
  EXPECT_EQ(readFile(out + u"/movie.avi"_s), s.sourceBytes);
}

// The recovery files describe the set as par2 (par2cmdline) sees it, besides what `complete`
// checks.
SuccessCheck withSoundRecovery(SuccessCheck complete) {
  return [complete](const Scene& s, const FolderSnapshot& before) {
    complete(s, before);
    QByteArray out;
    EXPECT_EQ(runPar2(s.outputFolder(), {u"verify"_s, u"-q"_s, u"movie.avi.par2"_s}, &out),
              0)
        << out.toStdString();
  };
}

QStringList splitChanges(const FolderSnapshot& before, const FolderSnapshot& after) {
  return snapshotDifferences(before, after, true);
}

Sweep splitSweep(const SceneCase& c, const char* what, Runner run, SuccessCheck complete,
                 bool window) {
  return {std::string(what) + ", " + c.name,
          [c] { return makeScene(c); },
          std::move(run),
          std::move(complete),
          splitChanges,
          window};
}

}  // namespace

class ForcedFaultSplit : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ForcedFaultSplit, ChainedSplitThroughTheUnits) {
  runSweep(
      splitSweep(GetParam(), "chained split (units)", unitSplit(kChained), chainIsComplete, false));
}

TEST_P(ForcedFaultSplit, ChainedSplitThroughTheWindow) {
  runSweep(
      splitSweep(GetParam(), "chained split (window)", windowSplit(false), chainIsComplete, true));
}

TEST_P(ForcedFaultSplit, SelfRestoringSplitThroughTheUnits) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  runSweep(splitSweep(GetParam(), "self-restoring split (units)", unitSplit(kSelfRestoring),
                      selfRestoringIsComplete, false));
}

TEST_P(ForcedFaultSplit, SelfRestoringSplitThroughTheWindow) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  runSweep(splitSweep(GetParam(), "self-restoring split (window)", windowSplit(true),
                      selfRestoringIsComplete, true));
}

TEST_P(ForcedFaultSplit, ChainedSplitWithRecoveryThroughTheUnits) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // par2 verify checks each complete run
  runSweep(splitSweep(GetParam(), "chained split with recovery (units)",
                      unitSplitWithRecovery(kChained), withSoundRecovery(chainIsComplete), false));
}

TEST_P(ForcedFaultSplit, SelfRestoringSplitWithRecoveryThroughTheUnits) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  runSweep(splitSweep(GetParam(), "self-restoring split with recovery (units)",
                      unitSplitWithRecovery(kSelfRestoring),
                      withSoundRecovery(selfRestoringIsComplete), false));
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
  QString a = folder.write(u"a"_s, patternBytes(1000));
  FaultFileServices files(makeSystemFileServices());
  files.fail({FileOp::kWrite, 2});
  OpenFile in = OpenFile::open(files, a, OpenMode::kBinaryRead);
  OpenFile out = OpenFile::open(files, folder.file(u"b"_s), OpenMode::kBinaryNew);
  out.writeBytes("head");  // write #1
  // read #1, write #2 fails half-way
  EXPECT_THROW(files.copy(in.number(), out.number(), 1000), RuntimeFailure);
  ASSERT_TRUE(files.injected());
  EXPECT_EQ(QString::fromStdString(files.injected()->path()), folder.file(u"b"_s));
  EXPECT_EQ(files.count(FileOp::kRead), 1);
  EXPECT_EQ(files.count(FileOp::kWrite), 2);
  files.copy(in.number(), out.number(), 500);  // the fault fires once only
  out.close();
  in.close();
  EXPECT_EQ(files.openFiles(), 0);
  EXPECT_EQ(readFile(folder.file(u"b"_s)), "head" + patternBytes(1000));
}

// A write that fails in a piece is reported under the piece's own name: the hidden name it was
// being written under, where the file system cannot hold a file without a name, means nothing
// to the user.
TEST(ForcedFaultMessages, AFailedPieceWriteNamesThePiece) {
  for (bool unnamed : {false, true})
    for (const PieceForm* form : {static_cast<const PieceForm*>(&kChained),
                                  static_cast<const PieceForm*>(&kSelfRestoring)}) {
      Scene s = makeScene(kSplitScenes[0]);
      FaultFileServices files(makeSystemFileServices());
      files.setUnnamedFiles(unnamed);
      files.fail({FileOp::kWrite, 2});  // the first piece's data, after its header or first bytes
      try {
        runSplit(files, settingsFor(s), *form);
        ADD_FAILURE() << "the split went through a failed write";
      } catch (const RuntimeFailure& failure) {
        ASSERT_TRUE(files.injected());
        if (!unnamed) {
          EXPECT_NE(QString::fromStdString(files.injected()->path()),
                    QString::fromStdString(failure.path()))
              << "the fault hit no staged piece";
        }
        EXPECT_TRUE(
            QString::fromStdString(failure.path()).startsWith(s.outputFolder() + u"/file_000"_s))
            << failure.path();
        EXPECT_EQ(QString::fromStdString(failure.reason()),
                  QString::fromStdString(files.injected()->reason()));
      }
    }
}

namespace {

// The files a run made or replaced below `root`: new in `after`, or other files (by identity)
// than `before` had under their paths; as clean absolute paths, sorted.
QStringList madeOrReplaced(const QString& root, const FolderSnapshot& before,
                           const FolderSnapshot& after) {
  QStringList made;
  for (const auto& [path, entry] : after) {
    if (entry.kind != 'f') continue;
    auto was = before.find(path);
    if (was == before.end() || was->second.inode != entry.inode) {
      made.append(QDir::cleanPath(root + u"/"_s + path));
    }
  }
  made.sort();
  return made;
}

QStringList cleanSorted(QStringList paths) {
  for (QString& p : paths) p = QDir::cleanPath(p);
  paths.sort();
  return paths;
}

}  // namespace

// The durability order of whole splits, read from the operation log, so that a run of the suite
// without root (where no power can be cut) still catches a flush left out or put after a name:
// every piece, script and checksum file is flushed before it gets its name, is named only once
// complete, and the names are flushed before the split returns. Both forms, through the units
// and the window, with files without a name and with hidden files, into a fresh folder and over
// an earlier split's files (moved aside, then deleted).
TEST(FlushOrder, SplitsFlushEveryFileBeforeItIsNamedAndTheNamesBeforeTheyReturn) {
  for (const SceneCase& scene : {kSplitScenes[0], kSplitScenes[1]})
    for (bool selfRestoring : {false, true})
      for (bool window : {false, true})
        for (bool unnamed : {true, false}) {
          SCOPED_TRACE(std::string(scene.name) +
                       (selfRestoring ? ", self-restoring" : ", chained") +
                       (window ? ", window" : ", units") + (unnamed ? ", unnamed" : ", hidden"));
          Scene s = makeScene(scene);
          const FolderSnapshot before = takeSnapshot(s.folder->path());
          auto files = std::make_unique<FaultFileServices>(makeSystemFileServices());
          files->setUnnamedFiles(unnamed);
          std::vector<FaultFileServices::Operation> log;
          RunOutcome run;
          if (window) {
            run = splitThroughWindow(
                std::move(files), settingsFor(s), selfRestoring,
                [&](FileServices& f) { log = dynamic_cast<FaultFileServices&>(f).operations(); });
          } else {
            run = splitThroughUnits(*files, settingsFor(s),
                                    selfRestoring ? static_cast<const PieceForm&>(kSelfRestoring)
                                                  : static_cast<const PieceForm&>(kChained));
            log = files->operations();
          }
          ASSERT_FALSE(run.failed) << run.told.toStdString();
          const FlushOrder order = checkFlushOrder(log);
          EXPECT_EQ(order.breaches, QStringList()) << describeLog(log);
          // Every file the split made got its name in the log, once: none was written in place.
          const QStringList made =
              madeOrReplaced(s.folder->path(), before, takeSnapshot(s.folder->path()));
          EXPECT_EQ(cleanSorted(order.named), made);
          EXPECT_GE(made.size(), 4) << "three pieces and a companion at least";
        }
}
