// A reader of gettext .po and .pot files for tests: the entries as translators wrote them.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tesselon {

struct PoEntry {
  QString context;  // msgctxt; empty when there is none
  QString msgid;
  QString msgidPlural;  // empty for a singular entry
  QStringList msgstr;   // msgstr, or msgstr[0], msgstr[1], ...
  bool fuzzy = false;
  bool obsolete = false;  // a "#~" entry
  int line = 0;           // where its msgid stands
};

// The entries of the .po text `text`, the header (empty msgid) included, with C escapes
// resolved. A line it cannot read fails the current test with `name` and the line number.
std::vector<PoEntry> readPo(const QString& name, const QByteArray& text);

}  // namespace tesselon
