/*
 * Finds the catalogue folder from the program's own place and ties an installed catalogue to the
 * life of one object.
 */
#include "app/window_language.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

QString windowTranslationsFolder() {
  // With the program in /opt/t/bin this gives /opt/t/share/tesselon/translations; cleanPath folds
  // the "..".
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         u"/../share/tesselon/translations"_s);
}

WindowTranslation::WindowTranslation(words::Language language, const QString& folder) {
  if (language == words::Language::Japanese) return;  // the texts as they are written
  loaded_ = translator_.load(u"tesselon_en"_s, folder);
  if (loaded_) installed_ = QCoreApplication::installTranslator(&translator_);
}

WindowTranslation::~WindowTranslation() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

}  // namespace tesselon
