// The plugin-root setting in QSettings.
#include "platform/settings.h"

#include <QSettings>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace settings {
namespace {

constexpr auto kKey = "path/plugin";

// The per-user store of application "tesselon".
struct Store : QSettings {
  Store() : QSettings(QSettings::NativeFormat, QSettings::UserScope, u"tesselon"_s, u"tesselon"_s) {}
};

}  // namespace

QString pluginRoot() { return Store().value(kKey, QString()).toString(); }

void setPluginRoot(const QString& folder) {
  Store s;
  s.setValue(kKey, folder);
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw RuntimeFailure(u"settings"_s, s.fileName(), FailureKind::kSettingsUnsaved);
  }
}

}  // namespace settings

}  // namespace tesselon
