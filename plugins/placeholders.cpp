// Placeholder filling: the first occurrence of each placeholder, in a fixed order.
#include "plugins/placeholders.h"

namespace tesselon {

void TrackedText::replace(qsizetype at, qsizetype count, const TrackedText& by) {
  bool inherited = false;
  for (qsizetype i = at; i < at + count; ++i) inherited = inherited || literal_[i];
  QList<bool> marks = by.literal_;
  if (inherited) marks.fill(true);
  text_.replace(at, count, by.text_);
  literal_ = literal_.mid(0, at) + marks + literal_.mid(at + count);
}

QString folderWithSeparator(const QString& area, QChar separator) {
  return area.endsWith(separator) ? area : area + separator;
}

TrackedText fillPlaceholders(TrackedText value, const PlaceholderValues& values) {
  const struct {
    const char16_t* placeholder;
    TrackedText replacement;
  } steps[] = {
      {u"%f", TrackedText(values.caption, true)},
      {u"%d", TrackedText(folderWithSeparator(values.area, values.separator), true)},
      {u"%c", TrackedText(values.cbox, false)},
      {u"%n", TrackedText(values.selectedName, true)},
  };
  for (const auto& step : steps) {
    qsizetype at = value.text().indexOf(QStringView(step.placeholder));
    if (at >= 0) value.replace(at, 2, step.replacement);
  }
  return value;
}

}  // namespace tesselon
