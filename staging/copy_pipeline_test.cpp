// Tests of the copy pipeline: jobs finish in the order they were added, each after its bytes are
// in, with fewer than the most under way between two adds; a job's failure reaches the caller
// and no later job is reported finished.
#include "staging/copy_pipeline.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/failure.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct PipelineCase {
  int workers;
  size_t mostUnderWay;
};

class CopyPipelineTest : public ::testing::TestWithParam<PipelineCase> {
 protected:
  FaultFileServices files;
  TempFolder temp;
};

TEST_P(CopyPipelineTest, JobsFinishInOrderEachWithItsBytesIn) {
  const PipelineCase c = GetParam();
  constexpr int kPieces = 30;
  constexpr qint64 kPiece = 40'000;
  const QByteArray source = patternBytes(kPieces * kPiece, 3);
  const FileNumber in = files.openFree(temp.write(u"source.bin"_s, source), OpenMode::kBinaryRead);
  const FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  std::vector<int> finished;
  int added = 0;
  {
    CopyPipeline pipeline(files, c.workers, c.mostUnderWay);
    for (int i = 0; i < kPieces; ++i) {
      // Each piece goes to the place of the piece in reverse order, so that a mix-up shows.
      const qint64 to = (kPieces - 1 - i) * kPiece;
      pipeline.add({in, i * kPiece, out, to, kPiece}, [&, i, to] {
        QByteArray there(kPiece, Qt::Uninitialized);
        files.readAt(out, to, there.data(), kPiece);
        EXPECT_EQ(there, source.mid(i * kPiece, kPiece)) << i;
        finished.push_back(i);
      });
      ++added;
      EXPECT_LT(static_cast<size_t>(added) - finished.size(), std::max<size_t>(1, c.mostUnderWay));
    }
    pipeline.finish();
    EXPECT_TRUE(pipeline.empty());
  }
  std::vector<int> inOrder(kPieces);
  for (int i = 0; i < kPieces; ++i) inOrder[static_cast<size_t>(i)] = i;
  EXPECT_EQ(finished, inOrder);
  files.closeAll();
}

TEST_P(CopyPipelineTest, AFailureReachesTheCallerAndNoLaterJobIsReportedFinished) {
  const PipelineCase c = GetParam();
  const FileNumber in =
      files.openFree(temp.write(u"source.bin"_s, patternBytes(1000)), OpenMode::kBinaryRead);
  const FileNumber out = files.openFree(temp.file(u"out.bin"_s), OpenMode::kBinaryNew);
  std::vector<int> finished;
  CopyPipeline pipeline(files, c.workers, c.mostUnderWay);
  bool failed = false;
  try {
    for (int i = 0; i < 12; ++i) {
      // The fifth copy reads past the source's end.
      const qint64 from = i == 4 ? 900 : 0;
      pipeline.add({in, from, out, i * 200, 200}, [&finished, i] { finished.push_back(i); });
    }
    pipeline.finish();
  } catch (const RuntimeFailure& failure) {
    failed = true;
    EXPECT_EQ(QString::fromStdString(failure.path()), temp.file(u"source.bin"_s));
    pipeline.cancel();
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3}));
  files.closeAll();
}

INSTANTIATE_TEST_SUITE_P(Pipelines, CopyPipelineTest,
                         ::testing::Values(PipelineCase{0, 1}, PipelineCase{1, 2},
                                           PipelineCase{4, 8}, PipelineCase{4, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.workers) + "_workers_" +
                                  std::to_string(info.param.mostUnderWay) + "_under_way";
                         });

}  // namespace
