// Wildcard matching by QRegularExpression, with the pattern and the name rewritten where our rules
// differ from the library's (see wildcard.h).
#include "platform/wildcard.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// `text` with each surrogate unit as a character of its own, U+F0000 plus the unit's offset in the
// surrogate range: private-use characters have no case, and as no surrogate is left standing,
// two texts are equal after the rewrite only if they were equal before it.
QString unitsAsCharacters(const QString& text) {
  if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) {
    return text;  // the common case, shared rather than copied
  }
  QString out;
  out.reserve(text.size() * 2);
  for (QChar c : text) {
    if (c.isSurrogate()) {
      const char32_t stand_in = 0xF0000 + (c.unicode() - 0xD800);
      out.append(QChar::highSurrogate(stand_in)).append(QChar::lowSurrogate(stand_in));
    } else {
      out.append(c);
    }
  }
  return out;
}

QRegularExpression compile(const QString& pattern) {
  QString wildcard = unitsAsCharacters(pattern);
  wildcard.replace(u'[', u"[[]"_s).replace(u'\\', u"[\\]"_s);
  return QRegularExpression(QRegularExpression::wildcardToRegularExpression(wildcard),
                            QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

bool wildcardMatch(const QString& pattern, const QString& name) {
  // A folder is listed with one pattern for all its names: compile it once per thread.
  thread_local QString lastPattern;
  thread_local QRegularExpression lastExpression = compile(QString());
  if (pattern != lastPattern) {
    lastExpression = compile(pattern);
    lastPattern = pattern;
  }
  return lastExpression.match(unitsAsCharacters(name)).hasMatch();
}
