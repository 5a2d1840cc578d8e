// The plugin catalogue: the plugin root, the plugin folder below it and the description files
// ("*.tsp") found there.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include "platform/file_services.h"

namespace tesselon {

// The one entry of a catalogue without description files.
inline constexpr char16_t kNoPlugin[] = u"No Plugin";

// The plugin root from the stored setting: the setting with `separator` appended unless it
// already ends in one (so an empty setting gives the root of the current drive).
QString pluginRootFrom(const QString& setting, QChar separator);

// The plugin folder: `plugroot` + "plugin" + `separator`.
QString pluginFolder(const QString& plugroot, QChar separator);

// The description file of the entry `entry` (a catalogue name or whatever the user typed):
// the plugin folder followed by `entry`, by plain concatenation.
QString descriptionPath(const QString& plugroot, const QString& entry, QChar separator);

// The names, without folder, of the ordinary, non-hidden files in the plugin folder whose names
// end in ".tsp" in any letter case, in the order of the file system's listing; the single entry
// "No Plugin" when there is none or the folder is missing. Fails (RuntimeFailure) when the folder
// exists but cannot be listed.
QStringList catalogueEntries(FileServices& files, const QString& plugroot, QChar separator);

}  // namespace tesselon
