// The tool tip of a plugin entry: the value of the first "<tooltiptext:" tag of its description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesselon {

class FileServices;

inline constexpr char kTooltipTag[] = "<tooltiptext:";

struct TooltipFinding {
  // 1-based position of the first "<tooltiptext:", 0 when there is none (in UTF-16 code units,
  // as the window state counts positions: utf16Length).
  std::int64_t tagpos = 0;
  std::int64_t tagend = 0;  // 1-based position of the first ">" from there on, 0 when none
  // The new tool tip; empty (no value) when the tag has no ">" after it, and the tool tip then
  // keeps the text it had.
  std::optional<std::string> tip;
};

// The tool tip that `text`, a whole description file (UTF-8), gives the entry `entryName`: the
// text between the first "<tooltiptext:" (matched exactly, letter case counting) and the first
// ">" after it, line breaks and commas included; `entryName` itself when there is no such tag.
TooltipFinding findTooltip(std::string_view text, std::string_view entryName);

// Every byte of the file `path`, read byte-exact and decoded through the code page as one text;
// the empty text when the file cannot be opened or read. The file is closed again either way.
std::string readWholeDescription(FileServices& files, const std::string& path);

}  // namespace tesselon
