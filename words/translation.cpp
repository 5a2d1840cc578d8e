#include "words/translation.h"

namespace tesselon {

namespace words {

LocaleSettings localeFromEnvironment() { return {}; }

Language commandLineLanguage(const LocaleSettings&) { return Language::English; }

Language windowLanguage(const LocaleSettings&) { return Language::Japanese; }

bool useLanguage(Language language) { return language == Language::English; }

QString text(const char* english) { return QString::fromUtf8(english); }

QString text(const char* singular, const char* plural, long long count) {
  return QString::fromUtf8(count == 1 ? singular : plural);
}

}  // namespace words

}  // namespace tesselon
