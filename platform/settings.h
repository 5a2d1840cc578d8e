// The program's one stored setting: the plugin root, per user (application "tesselon",
// section "path", key "plugin"). On POSIX this is QSettings' native per-user file.
#pragma once

#include <QString>

namespace tesselon {

namespace settings {

// The stored plugin root, or the empty text when it was never written.
QString pluginRoot();

// Stores `folder` as the plugin root. Fails (RuntimeFailure) when the store cannot be written.
void setPluginRoot(const QString& folder);

}  // namespace settings

}  // namespace tesselon
