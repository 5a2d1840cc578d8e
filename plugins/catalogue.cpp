// The catalogue listing of description files.
#include "plugins/catalogue.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

QString pluginRootFrom(const QString& setting, QChar separator) {
  return setting.endsWith(separator) ? setting : setting + separator;
}

QString pluginFolder(const QString& plugroot, QChar separator) {
  return plugroot + u"plugin"_s + separator;
}

QString descriptionPath(const QString& plugroot, const QString& entry, QChar separator) {
  return pluginFolder(plugroot, separator) + entry;
}

QStringList catalogueEntries(FileServices& files, const QString& plugroot, QChar separator) {
  QStringList names = files.find(pluginFolder(plugroot, separator), u"*.tsp"_s, Listing::kFiles);
  if (names.isEmpty()) return {QString::fromUtf16(kNoPlugin)};
  return names;
}

}  // namespace tesselon
