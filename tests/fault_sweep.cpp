// The forced-fault sweep.
#include "tests/fault_sweep.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <iostream>

#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Whether the user was told of `fault`: its path and reason in the user's words, where a piece's
// hidden staging name (".name.<pid>-<n>.part") is told as the piece's own name, the one the user
// knows.
bool toldOf(const QString& told, const RuntimeFailure& fault) {
  if (told.contains(words::messageOf(fault))) return true;
  static const QRegularExpression staged(uR"(^(.*/)\.(.+)\.\d+-\d+\.part$)"_s);
  QRegularExpressionMatch m = staged.match(QString::fromStdString(fault.path()));
  return m.hasMatch() &&
         told.contains(m.captured(1) + m.captured(2) + u": "_s + words::reasonOf(fault));
}

}  // namespace

Outcome withCounts(RunOutcome run, FileServices& files) {
  auto& f = dynamic_cast<FaultFileServices&>(files);
  Outcome o;
  static_cast<RunOutcome&>(o) = std::move(run);
  o.injected = f.injected();
  o.openPaths = f.openPaths();
  for (FileOp op : kAllFileOps) o.counts[op] = f.count(op);
  return o;
}

std::unique_ptr<FaultFileServices> faultyFiles(Fault fault) {
  auto files = std::make_unique<FaultFileServices>(makeSystemFileServices());
  if (fault) files->fail({fault->first, fault->second});
  return files;
}

Tally runSweep(const Sweep& sweep) {
  Tally tally;
  std::map<FileOp, int> baseline;
  {
    Scene s = sweep.makeScene();
    FolderSnapshot before = takeSnapshot(s.folder->path());
    Outcome o = sweep.run(s, std::nullopt);
    EXPECT_FALSE(o.failed) << o.told.toStdString();
    sweep.complete(s, before);
    baseline = o.counts;
  }
  for (auto [op, n] : baseline) tally.operations += n;
  EXPECT_GT(tally.operations, 0);

  for (FileOp op : kAllFileOps) {
    for (int n = 1; n <= baseline[op]; ++n) {
      SCOPED_TRACE(sweep.label + ": " + fileOpName(op) + " #" + std::to_string(n));
      Scene s = sweep.makeScene();
      FolderSnapshot before = takeSnapshot(s.folder->path());
      Outcome o = sweep.run(s, std::make_pair(op, n));
      // The run is deterministic: the operation that the fault-free run made is made again.
      EXPECT_TRUE(o.injected) << "the fault did not fire";
      if (!o.injected) continue;
      ++tally.injected;
      if (sweep.firstPieceMayStayOpen) o.openPaths.removeAll(s.firstPiece);
      EXPECT_EQ(o.openPaths, QStringList()) << "files left open";
      ++tally.promises;
      if (sweep.windowLevel) {
        EXPECT_FALSE(o.pointerLeftBusy);
        EXPECT_FALSE(o.busyLeftSet);
        tally.promises += 2;
      }
      if (!o.failed) {
        // Only a step after the output stood complete may fail without a word.
        ++tally.tolerated;
        sweep.complete(s, before);
        ++tally.promises;
        continue;
      }
      ++tally.failures;
      EXPECT_TRUE(toldOf(o.told, *o.injected))
          << "told: " << o.told.toStdString()
          << "\nfault: " << words::messageOf(*o.injected).toStdString();
      EXPECT_FALSE(o.completionShown) << "完了しました。 shown after a failure";
      EXPECT_EQ(sweep.failureChanges(before, takeSnapshot(s.folder->path())), QStringList());
      tally.promises += 3;
    }
  }
  std::cout << "[ faults   ] " << sweep.label << ": " << tally.operations << " operations, "
            << tally.injected << " faults injected, " << tally.failures << " reported, "
            << tally.tolerated << " tolerated after completion, " << tally.promises
            << " promises checked\n";
  return tally;
}

}  // namespace tesselon
