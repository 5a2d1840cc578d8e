// The tool tip of a plugin entry: the value of the first "<tooltiptext:" tag of its description.
#pragma once

#include <QString>
#include <optional>

#include "platform/file_services.h"

namespace tesselon {

inline constexpr char16_t kTooltipTag[] = u"<tooltiptext:";

struct TooltipFinding {
  qint64 tagpos = 0;  // 1-based position of the first "<tooltiptext:", 0 when there is none
  qint64 tagend = 0;  // 1-based position of the first ">" from there on, 0 when there is none
  // The new tool tip; empty (no value) when the tag has no ">" after it, and the tool tip then
  // keeps the text it had.
  std::optional<QString> tip;
};

// The tool tip that `text`, a whole description file, gives the entry `entryName`: the text
// between the first "<tooltiptext:" (matched exactly, letter case counting) and the first ">"
// after it, line breaks and commas included; `entryName` itself when there is no such tag.
TooltipFinding findTooltip(const QString& text, const QString& entryName);

// Every byte of the file `path`, read byte-exact and decoded through the code page as one text;
// the empty text when the file cannot be opened or read. The file is closed again either way.
QString readWholeDescription(FileServices& files, const QString& path);

}  // namespace tesselon
