// The splitter's chained form: the header of each piece of a plan.
#include "split/chained_form.h"

#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {
namespace {

// True when every name in the chain that `plan` describes suits Windows-31J. The piece names
// differ only in their digits, which do not change the answer; the end piece's number has the
// most of them.
bool chainSuitsWindows31J(const SplitPlan& plan) {
  return windows31JSuits(plan.baseName) && windows31JSuits(plan.pieceName(2)) &&
         windows31JSuits(plan.pieceName(plan.pieces + 1));
}

}  // namespace
}  // namespace chain

void ChainedForm::check(const SplitPlan& plan) const {
  for (const std::string& name : {plan.baseName, plan.pieceName(plan.pieces + 1)}) {
    if (codepage::characterCount(name) > chain::kLongestName) {
      throw RuntimeFailure("split", name,
                           words::text("The name is too long to be written into a piece."));
    }
  }
  if (plan.baseName.empty()) {
    throw RuntimeFailure("split", {}, words::text("The file to split has no name."));
  }
}

std::string ChainedForm::header(const SplitPlan& plan, std::int64_t n) const {
  const bool windows31J = chain::chainSuitsWindows31J(plan);
  const std::string name = n > plan.pieces ? plan.baseName : plan.pieceName(n + 1);
  const char* magic = n > plan.pieces ? chain::kEndMagic
                      : n == 1        ? chain::kFirstMagic
                                      : chain::kMiddleMagic;
  return chain::header(magic, name, windows31J);
}

}  // namespace tesselon
