// The catalogue's paths.
#include "plugins/catalogue.h"

namespace tesselon {

// Builds plugin paths by joining strings; pluginFolder puts no separator before "plugin", so its
// root must already end in one, as pluginRootFrom ensures.
std::string pluginRootFrom(std::string_view setting, char separator) {
  std::string root(setting);
  // The empty test must come first: back() on an empty string is undefined.
  if (root.empty() || root.back() != separator) root += separator;
  return root;
}

std::string pluginFolder(std::string_view plugroot, char separator) {
  std::string folder(plugroot);
  folder += "plugin";
  folder += separator;
  return folder;
}

std::string descriptionPath(std::string_view plugroot, std::string_view entry, char separator) {
  return pluginFolder(plugroot, separator) + std::string(entry);
}

}  // namespace tesselon
