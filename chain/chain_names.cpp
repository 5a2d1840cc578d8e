// The rule for the names in a chain's headers.
#include "chain/chain_names.h"

#include "chain/chain_format.h"
#include "platform/codepage.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

QString hex(char16_t c) { return QString::number(c, 16).toUpper().rightJustified(4, u'0'); }

}  // namespace

std::optional<QString> nameRefusal(const QString& name) {
  if (name.isEmpty()) return u"名前が空です。"_s;
  if (name == u"."_s || name == u".."_s) return u"「.」と「..」はファイルの名前になりません。"_s;
  if (name.contains(u'/') || name.contains(u'\\')) {
    return u"フォルダーの区切り（/ や \\）が含まれています。"_s;
  }
  if (name.size() >= 2 && name[0].isLetter() && name[0].unicode() < 0x80 && name[1] == u':') {
    return u"ドライブ名（C: など）で始まっています。"_s;
  }
  for (QChar c : name) {
    if (isControl(c.unicode())) {
      return u"制御文字（改行、タブなど。U+%1）が含まれています。"_s.arg(hex(c.unicode()));
    }
    if (c == QChar::ReplacementCharacter) {
      return u"文字として読めない部分（U+FFFD）が含まれています。"_s;
    }
  }
  if (codepage::characterCount(name) > kLongestName) {
    return u"長すぎます（%1 文字まで）。"_s.arg(kLongestName);
  }
  if (name.compare(QString::fromUtf16(kTempName), Qt::CaseInsensitive) == 0) {
    return u"結合の一時ファイルの名前（%1）です。"_s.arg(QString::fromUtf16(kTempName));
  }
  return std::nullopt;
}

bool isSafeName(const QString& name) { return !nameRefusal(name); }

QString shownName(const QString& name) {
  QString shown;
  shown.reserve(name.size());
  for (QChar c : name) {
    if (isControl(c.unicode()) || c == QChar::ReplacementCharacter) {
      shown += u"<U+"_s + hex(c.unicode()) + u">"_s;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace chain

}  // namespace tesselon
