// The plugin-root setting in QSettings.
#include "platform/settings.h"

#include <QSettings>

#include "platform/failure.h"

namespace settings {
namespace {

constexpr auto kKey = "path/plugin";

// The per-user store of application "tesselon".
struct Store : QSettings {
  Store() : QSettings(QSettings::NativeFormat, QSettings::UserScope, u"tesselon"_qs, u"tesselon"_qs) {}
};

}  // namespace

QString pluginRoot() { return Store().value(kKey, QString()).toString(); }

void setPluginRoot(const QString& folder) {
  Store s;
  s.setValue(kKey, folder);
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw RuntimeFailure(u"settings"_qs, s.fileName(), u"設定を保存できません。"_qs);
  }
}

}  // namespace settings
