// The plugin catalogue: the plugin root, the plugin folder below it and the description files
// ("*.tsp") found there. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesselon {

class FileServices;

// The one entry of a catalogue without description files.
inline constexpr char kNoPlugin[] = "No Plugin";

// The plugin root from the stored setting: the setting with `separator` appended unless it
// already ends in one (so an empty setting gives the root of the current drive).
std::string pluginRootFrom(std::string_view setting, char separator);

// The plugin folder: `plugroot` + "plugin" + `separator`.
std::string pluginFolder(std::string_view plugroot, char separator);

// The description file of the entry `entry` (a catalogue name or whatever the user typed):
// the plugin folder followed by `entry`, by plain concatenation.
std::string descriptionPath(std::string_view plugroot, std::string_view entry, char separator);

// The names, without folder, of the ordinary, non-hidden files in the plugin folder whose names
// end in ".tsp" in any letter case, in the order of the file system's listing; the single entry
// "No Plugin" when there is none or the folder is missing. Fails (RuntimeFailure) when the folder
// exists but cannot be listed.
std::vector<std::string> catalogueEntries(FileServices& files, std::string_view plugroot,
                                          char separator);

}  // namespace tesselon
