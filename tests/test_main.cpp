// The test runner's main: a QApplication on the offscreen platform, settings kept away from
// the user's own, and Japanese spoken by the runner and by every program it starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "words/translation.h"

using namespace tesselon;

namespace {

// The tests compare the Japanese texts: the runner's own messages (the window's, the units')
// are read from the Japanese catalogue, and the program runners of tests/temp_folder.h start
// tesselon-cli and the window in a Japanese locale. The runner's own environment stays as it
// is: Qt would name fonts in Japanese under it, and perl and bash warn about a locale that is
// not generated. Tests of another language use words::useLanguage and come back to Japanese.
class JapaneseTexts final : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(words::useLanguage(words::Language::Japanese)) << "the catalogue cannot be read";
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Nothing in a test waits for a person or needs a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settingsHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new JapaneseTexts);
  return RUN_ALL_TESTS();
}
