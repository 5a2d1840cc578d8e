// Field reading of description files.
#include "plugins/description_fields.h"

namespace tesselon {

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }
bool isSeparator(QChar c) { return c == u',' || isLineEnd(c); }

// Moves `at` past the separator standing there, if any; CR LF counts as one.
void skipSeparator(const QString& text, qsizetype& at) {
  if (at >= text.size()) return;
  if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ++at;
  ++at;
}

}  // namespace

QStringList descriptionFields(const QString& text) {
  QStringList fields;
  qsizetype at = 0;
  while (at < text.size()) {
    while (at < text.size() && isBlank(text[at])) ++at;
    QString field;
    if (at < text.size() && text[at] == u'"') {
      qsizetype close = text.indexOf(u'"', at + 1);
      if (close < 0) close = text.size();
      field = text.mid(at + 1, close - at - 1);
      at = close + 1;
      while (at < text.size() && !isSeparator(text[at])) ++at;
    } else {
      qsizetype start = at;
      while (at < text.size() && !isSeparator(text[at])) ++at;
      qsizetype end = at;
      while (end > start && isBlank(text[end - 1])) --end;
      field = text.mid(start, end - start);
    }
    fields.append(field);
    skipSeparator(text, at);
  }
  return fields;
}

}  // namespace tesselon
