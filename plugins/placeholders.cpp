// Placeholder filling: the first occurrence of each placeholder, in a fixed order.
#include "plugins/placeholders.h"

#include <algorithm>

namespace tesselon {

void TrackedText::replace(std::size_t at, std::size_t count, const TrackedText& by) {
  const auto from = literal_.begin() + static_cast<std::ptrdiff_t>(at);
  const auto to = from + static_cast<std::ptrdiff_t>(count);
  // Must be looked up before the erase below removes these marks.
  const bool inherited = std::find(from, to, true) != to;
  std::vector<bool> marks = by.literal_;
  if (inherited) marks.assign(marks.size(), true);
  text_.replace(at, count, by.text_);
  literal_.erase(from, to);
  // Takes begin() afresh, since the erase invalidated `from`. Text and marks must change alike, or
  // later marks would belong to the wrong bytes.
  literal_.insert(literal_.begin() + static_cast<std::ptrdiff_t>(at), marks.begin(), marks.end());
}

std::string folderWithSeparator(std::string_view area, char separator) {
  std::string folder(area);
  // The empty test comes first because back() needs a character; an empty area gives the separator
  // alone.
  if (folder.empty() || folder.back() != separator) folder += separator;
  return folder;
}

TrackedText fillPlaceholders(TrackedText value, const PlaceholderValues& values) {
  const struct {
    const char* placeholder;
    TrackedText replacement;
  } steps[] = {
      {"%f", TrackedText(values.caption, true)},
      {"%d", TrackedText(folderWithSeparator(values.area, values.separator), true)},
      {"%c", TrackedText(values.cbox, false)},
      {"%n", TrackedText(values.selectedName, true)},
  };
  for (const auto& step : steps) {
    // Searches the text as already changed: with the caption "dir", "%%f" becomes "%dir", whose
    // "%d" is then filled.
    const std::size_t at = value.text().find(step.placeholder);
    if (at != std::string::npos) value.replace(at, 2, step.replacement);
  }
  return value;
}

}  // namespace tesselon
