// The tool tip reader: the whole description as one text, the first tag only.
#include "plugins/tooltip.h"

#include "platform/codepage.h"
#include "platform/failure.h"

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
  FileNumber number = 0;
  QByteArray bytes;
  try {
    number = files.freeNumber();
    files.open(number, path, OpenMode::kBinaryRead);
    bytes = files.readAll(number);
  } catch (const RuntimeFailure&) {
    bytes.clear();
  }
  if (number != 0) {
    try {
      files.close(number);
    } catch (const RuntimeFailure&) {
      // The content is already read; a failing close changes nothing for the reader.
    }
  }
  return codepage::decode(bytes);
}
