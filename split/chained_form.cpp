// The chained piece format's headers.
#include "split/chained_form.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "split/piece_naming.h"

namespace chain {
namespace {

// True when `bytes`, followed by some data, could be read as `count` UTF-8 characters: a reader
// that tries UTF-8 first (as this program's does) could then take another name from them.
// Errs towards true where the data could complete a sequence that the bytes begin.
bool couldReadAsUtf8(QByteArrayView bytes, qsizetype count) {
  qsizetype at = 0;
  for (qsizetype i = 0; i < count; ++i) {
    if (at >= bytes.size()) return true;  // the data could hold the rest
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const qsizetype length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    if (length == 0) return false;
    const qsizetype end = std::min(at + length, bytes.size());
    for (qsizetype j = at + 1; j < end; ++j) {
      if ((static_cast<unsigned char>(bytes[j]) & 0xC0) != 0x80) return false;
    }
    if (at + length > bytes.size()) return true;
    if (!bytes.sliced(at, length).isValidUtf8()) return false;  // overlong, surrogate, too high
    at += length;
  }
  return true;
}

// A name field in Windows-31J, the code page in which Japanese Windows reads headers, when it
// holds the name exactly; a reader there takes UTF-8 bytes for other characters and begins the
// data at the wrong byte. UTF-8 for every other name, and for the few Windows-31J spellings
// (half-width katakana such as "ﾃｽﾃｽ", C3 BD C3 BD) that a reader trying UTF-8 first could take
// for another name: those stay readable here, as they were.
QByteArray nameField(const QString& name) {
  std::optional<QByteArray> windows = codepage::encodeWindows31JExactly(name);
  if (windows && !couldReadAsUtf8(*windows, codepage::characterCount(name))) return *windows;
  return codepage::encode(name);
}

}  // namespace

QByteArray header(const char* magic, const QString& name) {
  return QByteArray(magic) + naming::lengthField(codepage::characterCount(name)).toLatin1() +
         nameField(name);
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
