// The splitter's chained form: the header of each piece of a plan.
#include "split/chained_form.h"

#include "platform/codepage.h"
#include "platform/failure.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

// True when every name in the chain that `plan` describes suits Windows-31J. The piece names
// differ only in their digits, which do not change the answer; the end piece's number has the
// most of them.
bool chainSuitsWindows31J(const SplitPlan& plan) {
  return windows31JSuits(plan.baseName.toStdString()) &&
         windows31JSuits(plan.pieceName(2).toStdString()) &&
         windows31JSuits(plan.pieceName(plan.pieces + 1).toStdString());
}

}  // namespace
}  // namespace chain

void ChainedForm::check(const SplitPlan& plan) const {
  for (const QString& name : {plan.baseName, plan.pieceName(plan.pieces + 1)}) {
    if (codepage::characterCount(name) > chain::kLongestName) {
      throw RuntimeFailure(u"split"_s, name,
                           words::text("The name is too long to be written into a piece."));
    }
  }
  if (plan.baseName.isEmpty()) {
    throw RuntimeFailure(u"split"_s, {}, words::text("The file to split has no name."));
  }
}

QByteArray ChainedForm::header(const SplitPlan& plan, qint64 n) const {
  const bool windows31J = chain::chainSuitsWindows31J(plan);
  const QString name = n > plan.pieces ? plan.baseName : plan.pieceName(n + 1);
  const char* magic = n > plan.pieces ? chain::kEndMagic
                      : n == 1        ? chain::kFirstMagic
                                      : chain::kMiddleMagic;
  return QByteArray::fromStdString(chain::header(magic, name.toStdString(), windows31J));
}

}  // namespace tesselon
