// The copy pipeline.
#include "staging/copy_pipeline.h"

#include <algorithm>
#include <utility>

namespace tesselon {

CopyPipeline::CopyPipeline(FileServices& files, int workers, std::size_t mostUnderWay)
    : copies_(files, workers), mostUnderWay_(std::max<std::size_t>(1, mostUnderWay)) {}

CopyPipeline::~CopyPipeline() { cancel(); }

void CopyPipeline::add(const CopyQueue::Job& job, std::function<void()> finished) {
  // Room first, so that a job the queue has taken is always one this pipeline waits for.
  underWay_.push_back({-1, std::move(finished)});
  try {
    underWay_.back().ticket = copies_.add(job);
  } catch (...) {
    underWay_.pop_back();
    throw;
  }
  while (underWay_.size() >= mostUnderWay_) finishOldest();
}

void CopyPipeline::finish() {
  while (!underWay_.empty()) finishOldest();
}

void CopyPipeline::cancel() noexcept {
  copies_.cancel();
  underWay_.clear();
}

void CopyPipeline::finishOldest() {
  UnderWay oldest = std::move(underWay_.front());
  underWay_.pop_front();
  copies_.wait(oldest.ticket);
  if (oldest.finished) oldest.finished();
}

}  // namespace tesselon
