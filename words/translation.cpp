// The language in use, its catalogue, and the rules that choose it from the locale variables.
#include "words/translation.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "words/embedded_catalogues.h"
#include "words/mo_catalogue.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tesselon {

namespace words {

namespace {

// The catalogue text() reads; none while English is in use. Set by useLanguage before any
// thread reads it.
std::optional<MoCatalogue> catalogueInUse;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The language part of a locale or LANGUAGE entry ("ja" of "ja_JP.UTF-8@x").
std::string_view languagePart(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

// The C/POSIX locale, unset included, and its UTF-8 forms (C.UTF-8): no language.
bool isCLocale(std::string_view locale) {
  const std::string_view language = languagePart(locale);
  return language.empty() || language == "C" || language == "POSIX";
}

// The shipped language a locale or LANGUAGE entry names, if it names one.
std::optional<Language> shippedLanguage(std::string_view name) {
  const std::string_view language = languagePart(name);
  if (language == "ja") return Language::Japanese;
  if (language == "en") return Language::English;
  return std::nullopt;
}

// The shipped language the settings name, by gettext's precedence: LC_ALL, LC_MESSAGES, then
// LANG give the locale; under the C locale LANGUAGE is not read (gettext does not read it
// there either); otherwise LANGUAGE's first entry that is shipped, else the locale's language.
std::optional<Language> namedLanguage(const LocaleSettings& settings) {
  const std::string& locale = !settings.lcAll.empty()        ? settings.lcAll
                              : !settings.lcMessages.empty() ? settings.lcMessages
                              : !settings.lang.empty()       ? settings.lang
                                                             : settings.userInterface;
  if (isCLocale(locale)) return std::nullopt;
  std::string_view list = settings.language;
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    if (auto language = shippedLanguage(list.substr(0, end))) return language;
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  }
  return shippedLanguage(locale);
}

}  // namespace

std::string localeOfLanguageId(unsigned short languageId) {
  // The primary language is the identifier's low ten bits (PRIMARYLANGID).
  switch (languageId & 0x3FF) {
    case 0x11:  // LANG_JAPANESE
      return "ja";
    case 0x09:  // LANG_ENGLISH
      return "en";
    default:
      return {};
  }
}

LocaleSettings localeFromEnvironment() {
  LocaleSettings settings{variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"),
                          variable("LANG"), {}};
#ifdef _WIN32
  // Windows users set no locale variables: the language they chose for Windows speaks for them.
  if (settings.lcAll.empty() && settings.lcMessages.empty() && settings.lang.empty()) {
    settings.userInterface = localeOfLanguageId(::GetUserDefaultUILanguage());
  }
#endif
  return settings;
}

Language commandLineLanguage(const LocaleSettings& settings) {
  return namedLanguage(settings).value_or(Language::English);
}

Language windowLanguage(const LocaleSettings& settings) {
  return namedLanguage(settings).value_or(Language::Japanese);
}

bool useLanguage(Language language) {
  catalogueInUse.reset();
  if (language == Language::English) return true;
  catalogueInUse = MoCatalogue::parse(
      std::string_view(reinterpret_cast<const char*>(kJapaneseCatalogue), kJapaneseCatalogueSize));
  return catalogueInUse.has_value();
}

Text text(const char* english) {
  if (catalogueInUse) {
    if (const auto translation = catalogueInUse->find(english))
      return Text(std::string(*translation));
  }
  return Text(english);
}

Text text(const char* singular, const char* plural, long long count) {
  // Rules are stated for counts that are not negative; a negative count takes its magnitude.
  const unsigned long long magnitude = count < 0 ? 0ULL - static_cast<unsigned long long>(count)
                                                 : static_cast<unsigned long long>(count);
  if (catalogueInUse) {
    if (const auto translation = catalogueInUse->findPlural(singular, magnitude)) {
      return Text(std::string(*translation));
    }
  }
  return Text(magnitude == 1 ? singular : plural);
}

}  // namespace words

}  // namespace tesselon
