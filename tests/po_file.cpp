// The .po reader of the tests: keywords followed by quoted strings, continued on lines that
// hold only a quoted string.
#include "tests/po_file.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The text of the quoted C string at the start of `quoted`, escapes resolved; false when it is
// not one.
bool unquote(QByteArrayView quoted, QByteArray* text) {
  quoted = quoted.trimmed();
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    // An unescaped quote before the closing one fails the whole string, so "a" "b" on one line is
    // refused, not joined.
    if (c == '"') return false;
    if (c == '\\') {
      // The escaped character must stand before the closing quote: in "\" the backslash is at
      // index 1, i becomes 2, and 2 + 1 reaches the size of 3, so the string counts as unclosed.
      if (++i + 1 >= quoted.size()) return false;
      switch (quoted[i]) {
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'r':
          c = '\r';
          break;
        case '"':
          c = '"';
          break;
        case '\\':
          c = '\\';
          break;
        default:
          return false;
      }
    }
    text->append(c);
  }
  return true;
}

}  // namespace

std::vector<PoEntry> readPo(const QString& name, const QByteArray& text) {
  std::vector<PoEntry> entries;
  PoEntry current;
  QByteArray* target = nullptr;  // the string a continuation line adds to
  QByteArray context, msgid, plural;
  std::vector<QByteArray> msgstr;
  bool inEntry = false, fuzzyNext = false;
  // Closes the entry being gathered, if there is one, and resets the state for the next. Strings
  // stay bytes until here, so each is converted from UTF-8 with its continuation lines already
  // joined.
  const auto finish = [&] {
    if (!inEntry) return;
    current.context = QString::fromUtf8(context);
    current.msgid = QString::fromUtf8(msgid);
    current.msgidPlural = QString::fromUtf8(plural);
    for (const QByteArray& s : msgstr) current.msgstr.append(QString::fromUtf8(s));
    entries.push_back(current);
    current = {};
    context.clear(), msgid.clear(), plural.clear(), msgstr.clear();
    inEntry = false;
    target = nullptr;
  };
  const QList<QByteArray> lines = text.split('\n');
  for (int number = 1; number <= lines.size(); ++number) {
    QByteArray line = lines[number - 1].trimmed();
    bool obsolete = false;
    if (line.startsWith("#~")) {
      obsolete = true;
      line = line.mid(2).trimmed();
    } else if (line.startsWith("#,")) {
      // The flag stands before the entry it marks, while the previous one may still be open, so it
      // is held until the next entry starts.
      if (line.contains("fuzzy")) fuzzyNext = true;
      continue;
    } else if (line.startsWith('#') || line.isEmpty()) {
      continue;
    }
    const auto keyword = [&](const char* word) {
      // The character after the word decides: msgid_plural does not match msgid because of its
      // underscore, while msgstr[0] matches msgstr.
      return line.startsWith(word) && line.size() > qsizetype(strlen(word)) &&
             (line[strlen(word)] == ' ' || line[strlen(word)] == '[');
    };
    QByteArray value;
    QByteArrayView quoted = line;
    // A msgid after a msgctxt joins the same entry, as no msgstr has been seen yet; after a msgstr
    // it closes that entry and opens another.
    if (keyword("msgctxt") || keyword("msgid")) {
      // A new entry starts with its context or, without one, its msgid.
      if (keyword("msgctxt") || !inEntry || !msgstr.empty()) finish();
      if (!inEntry) {
        inEntry = true;
        current.fuzzy = fuzzyNext;
        current.obsolete = obsolete;
        fuzzyNext = false;
      }
      target = keyword("msgctxt") ? &context : &msgid;
      if (target == &msgid) current.line = number;
      quoted = line.mid(line.indexOf(' '));
    } else if (keyword("msgid_plural")) {
      target = &plural;
      quoted = line.mid(line.indexOf(' '));
    } else if (keyword("msgstr")) {
      msgstr.emplace_back();
      // Taken anew for each string, since growing the vector may move the earlier ones.
      target = &msgstr.back();
      quoted = line.mid(line.indexOf(' '));
    } else if (!line.startsWith('"') || !target) {
      ADD_FAILURE() << name.toStdString() << ":" << number << ": not a .po line";
      continue;
    }
    if (!unquote(quoted, &value)) {
      ADD_FAILURE() << name.toStdString() << ":" << number << ": not a quoted string";
      continue;
    }
    target->append(value);
  }
  // No keyword follows the last entry to close it.
  finish();
  return entries;
}

}  // namespace tesselon
