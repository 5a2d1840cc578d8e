// The stored settings in QSettings.
#include "app/services/settings.h"

#include <QSettings>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace settings {
namespace {

constexpr auto kKey = "path/plugin";
constexpr auto kRecoveryKey = "split/recovery";

// The per-user store of application "tesselon".
struct Store : QSettings {
  Store()
      : QSettings(QSettings::NativeFormat, QSettings::UserScope, u"tesselon"_s, u"tesselon"_s) {}
};

void store(const char* key, const QString& value) {
  // A new Store for each write starts with a clean status, so an error seen below comes from
  // opening the file or from this write.
  Store s;
  s.setValue(key, value);
  // setValue changes only the copy in memory; sync writes it to the file now, so that status() can
  // report a failed write to the caller.
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw RuntimeFailure(u"settings"_s, s.fileName(), FailureKind::kSettingsUnsaved);
  }
}

}  // namespace

QString pluginRoot() { return Store().value(kKey, QString()).toString(); }

void setPluginRoot(const QString& folder) { store(kKey, folder); }

QString splitRecovery() { return Store().value(kRecoveryKey, QString()).toString(); }

void setSplitRecovery(const QString& text) { store(kRecoveryKey, text); }

QString fileName() { return Store().fileName(); }

}  // namespace settings

}  // namespace tesselon
