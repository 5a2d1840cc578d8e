// The test runner's main: a QApplication on the offscreen platform, settings kept away from
// the user's own, and Japanese spoken by the runner and by every program it starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "words/translation.h"

using namespace tesselon;

namespace {

// The tests compare the Japanese texts: the runner's own messages (the window's, the units')
// are read from the Japanese catalogue, and every program it starts inherits a Japanese locale
// (tesselon-cli and the window choose by the variables alone; the C library's ja_JP locale need
// not be generated, and Qt then keeps a UTF-8 C locale). Tests of another language set their
// own environment, or use a words::useLanguage of their own and come back to Japanese.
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
  // Before the application object reads the locale, so that the runner and its children agree.
  qputenv("LC_ALL", "ja_JP.UTF-8");
  qunsetenv("LANGUAGE");

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new JapaneseTexts);
  return RUN_ALL_TESTS();
}
