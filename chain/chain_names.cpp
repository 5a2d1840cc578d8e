// The rule for the names in a chain's headers.
#include "chain/chain_names.h"

#include "chain/chain_format.h"
#include "platform/codepage.h"
#include "platform/windows_name_words.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {
namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

QString hex(char16_t c) { return QString::number(c, 16).toUpper().rightJustified(4, u'0'); }

}  // namespace

std::optional<QString> nameRefusal(const QString& name) {
  if (name.isEmpty()) return words::text("The name is empty.");
  if (name == u"."_s || name == u".."_s) return words::text("\".\" and \"..\" are no file names.");
  if (name.contains(u'/') || name.contains(u'\\')) {
    return words::text("It holds a folder separator (/ or \\).");
  }
  if (name.size() >= 2 && name[0].isLetter() && name[0].unicode() < 0x80 && name[1] == u':') {
    return words::text("It begins with a drive name (such as C:).");
  }
  for (QChar c : name) {
    if (isControl(c.unicode())) {
      return words::text("It holds a control character (a line end, a tab, ...; U+%1).")
          .arg(hex(c.unicode()));
    }
    if (c == QChar::ReplacementCharacter) {
      return words::text("It holds bytes that cannot be read as characters (U+FFFD).");
    }
  }
  if (codepage::characterCount(name) > kLongestName) {
    return words::text("It is too long (%1 characters at most).").arg(kLongestName);
  }
  if (name.compare(QString::fromUtf16(kTempName), Qt::CaseInsensitive) == 0) {
    return words::text("It is the name of the join's temporary file (%1).")
        .arg(QString::fromUtf16(kTempName));
  }
  // What this system cannot hold besides: on Windows a device (CON, NUL, ...), "name.", "a:b".
  if (std::optional<std::string> why = systemNameRefusal(name.toStdString())) {
    return QString::fromStdString(*why);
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
