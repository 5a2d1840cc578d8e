// The readers of the plugin folder and its description files, through the file services.
//
// merge: the file services take and give std::string then (platform/file_services.h), and this
// file drops its QString conversions and joins the Windows build with the rest of plugins/.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <span>

#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"

namespace tesselon {

namespace {

std::string decodeDescription(const QByteArray& bytes) {
  return codepage::decode(std::as_bytes(std::span(bytes.constData(), bytes.size())));
}

}  // namespace

std::vector<std::string> catalogueEntries(FileServices& files, std::string_view plugroot,
                                          char separator) {
  const QStringList names = files.find(QString::fromStdString(pluginFolder(plugroot, separator)),
                                       QStringLiteral("*.tsp"), Listing::kFiles);
  if (names.isEmpty()) return {kNoPlugin};
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) entries.push_back(name.toStdString());
  return entries;
}

std::string readWholeDescription(FileServices& files, const std::string& path) {
  QByteArray bytes;
  try {
    // The content is read before the file is closed, so a failing close (ignored by the
    // destructor) changes nothing for the reader.
    OpenFile file = OpenFile::open(files, QString::fromStdString(path), OpenMode::kBinaryRead);
    bytes = file.readAll();
  } catch (const RuntimeFailure&) {
    bytes.clear();
  }
  return decodeDescription(bytes);
}

Launch readLaunch(FileServices& files, const std::string& path, const LaunchInputs& inputs,
                  LaunchTrace& trace) {
  OpenFile file = OpenFile::open(files, QString::fromStdString(path), OpenMode::kInput);
  const QByteArray bytes = file.readAll();
  file.close();
  return buildLaunch(decodeDescription(bytes), inputs, trace, path);
}

}  // namespace tesselon
