// The chained piece format's headers.
#include "split/chained_form.h"

#include "platform/codepage.h"
#include "platform/failure.h"
#include "split/piece_naming.h"

namespace chain {

QByteArray header(const char* magic, const QString& name) {
  return QByteArray(magic) + naming::lengthField(codepage::characterCount(name)).toLatin1() +
         codepage::encode(name);
}

}  // namespace chain

void ChainedForm::check(const SplitPlan& plan) const {
  for (const QString& name : {plan.baseName, plan.pieceName(plan.pieces + 1)}) {
    if (codepage::characterCount(name) > chain::kLongestName) {
      throw RuntimeFailure(u"split"_qs, name, u"名前が長すぎて分割ファイルに書けません。"_qs);
    }
  }
  if (plan.baseName.isEmpty()) {
    throw RuntimeFailure(u"split"_qs, {}, u"分割するファイルの名前がありません。"_qs);
  }
}

QByteArray ChainedForm::header(const SplitPlan& plan, qint64 n) const {
  if (n > plan.pieces) return chain::header(chain::kEndMagic, plan.baseName);
  return chain::header(n == 1 ? chain::kFirstMagic : chain::kMiddleMagic, plan.pieceName(n + 1));
}
