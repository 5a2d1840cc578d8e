// The readers of the plugin folder and its description files, through the file services.
#include <string>
#include <vector>

#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"

namespace tesselon {

std::vector<std::string> catalogueEntries(FileServices& files, std::string_view plugroot,
                                          char separator) {
  std::vector<std::string> names =
      files.find(pluginFolder(plugroot, separator), "*.tsp", Listing::kFiles);
  if (names.empty()) return {kNoPlugin};
  return names;
}

std::string readWholeDescription(FileServices& files, const std::string& path) {
  std::string bytes;
  try {
    // The content is read before the file is closed, so a failing close (ignored by the
    // destructor) changes nothing for the reader.
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    bytes = file.readAll();
  } catch (const RuntimeFailure&) {
    bytes.clear();
  }
  return codepage::decode(codepage::bytesOf(bytes));
}

Launch readLaunch(FileServices& files, const std::string& path, const LaunchInputs& inputs,
                  LaunchTrace& trace) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kInput);
  const std::string bytes = file.readAll();
  file.close();
  return buildLaunch(codepage::decode(codepage::bytesOf(bytes)), inputs, trace, path);
}

}  // namespace tesselon
