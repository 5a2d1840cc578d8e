// The tool tip reader: the first tag only.
#include "plugins/tooltip.h"

#include "plugins/description_fields.h"

namespace tesselon {

TooltipFinding findTooltip(std::string_view text, std::string_view entryName) {
  const std::string_view tag(kTooltipTag);
  TooltipFinding found;
  const std::size_t at = text.find(tag);
  if (at == std::string_view::npos) {
    found.tip = std::string(entryName);
    return found;
  }
  found.tagpos = utf16Length(text.substr(0, at)) + 1;
  const std::size_t close = text.find('>', at);
  found.tagend = close == std::string_view::npos ? 0 : utf16Length(text.substr(0, close)) + 1;
  if (close != std::string_view::npos && close >= at + tag.size()) {
    found.tip = std::string(text.substr(at + tag.size(), close - at - tag.size()));
  }
  return found;
}

}  // namespace tesselon
