// The splitter's chained form: the pieces of a split, each with the header of the chained piece
// format (chain/chain_format.h) in front of its data.
#pragma once

#include "chain/chain_format.h"
#include "split/split_run.h"

namespace tesselon {

class ChainedForm final : public PieceForm {
 public:
  void check(const SplitPlan& plan) const override;
  std::string header(const SplitPlan& plan, std::int64_t n) const override;
  std::vector<CompanionFile> companions(const SplitPlan&, const integrity::Digest*) const override {
    return {};
  }
};

}  // namespace tesselon
