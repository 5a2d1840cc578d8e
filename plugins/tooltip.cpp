// The tool tip reader: the whole description as one text, the first tag only.
#include "plugins/tooltip.h"

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/open_file.h"

namespace tesselon {

TooltipFinding findTooltip(const QString& text, const QString& entryName) {
  const QStringView tag(kTooltipTag);
  TooltipFinding found;
  qsizetype at = text.indexOf(tag);
  if (at < 0) {
    found.tip = entryName;
    return found;
  }
  found.tagpos = at + 1;
  qsizetype close = text.indexOf(u'>', at);
  found.tagend = close < 0 ? 0 : close + 1;
  qint64 length = found.tagend - found.tagpos - tag.size();
  if (length >= 0) found.tip = text.mid(found.tagpos - 1 + tag.size(), length);
  return found;
}

QString readWholeDescription(FileServices& files, const QString& path) {
  QByteArray bytes;
  try {
    // The content is read before the file is closed, so a failing close (ignored by the
    // destructor) changes nothing for the reader.
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    bytes = QByteArray::fromStdString(file.readAll());
  } catch (const RuntimeFailure&) {
    bytes.clear();
  }
  return codepage::decode(bytes);
}

}  // namespace tesselon
