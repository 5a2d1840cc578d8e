// The program's stored settings, per user (application "tesselon"): the plugin root (section
// "path", key "plugin") and the recovery data of the window's split (section "split", key
// "recovery"). On POSIX this is QSettings' native per-user file.
#pragma once

#include <QString>

namespace tesselon {

namespace settings {

// The stored plugin root, or the empty text when it was never written.
QString pluginRoot();

// Stores `folder` as the plugin root. Fails (RuntimeFailure) when the store cannot be written.
void setPluginRoot(const QString& folder);

// The amount of recovery data the window's split writes, as typed in the settings file (the
// text of tesselon-cli split --recovery: "5%" or "3"); empty when none is set.
QString splitRecovery();

// Stores `text` as that amount. Fails (RuntimeFailure) when the store cannot be written.
void setSplitRecovery(const QString& text);

// The path of the per-user settings file.
QString fileName();

}  // namespace settings

}  // namespace tesselon
