// The language tesselon speaks: message ids are English; each other language is a GNU gettext
// catalogue (po/LANG.po, compiled by msgfmt). Every text a user reads outside the window's own
// widgets goes through text().
#pragma once

#include <string>

#include "words/text.h"

namespace tesselon {

namespace words {

// The languages a catalogue is shipped for. English is the message ids themselves.
enum class Language { English, Japanese };

// The locale variables that choose a language, as the environment holds them (empty when unset).
struct LocaleSettings {
  std::string language;    // LANGUAGE: a colon-separated list of preferences
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG
  // The locale that stands in for LC_ALL, LC_MESSAGES and LANG where none of them is set: on
  // Windows the language of the user's interface ("ja" for Japanese, "en" for English, empty for
  // one without a catalogue), where setting none of the variables is the rule; empty elsewhere.
  std::string userInterface;
};

// The settings of this process's environment (and on Windows the user's interface language).
LocaleSettings localeFromEnvironment();

// The userInterface locale for a Windows language identifier (GetUserDefaultUILanguage):
// "ja" for Japanese, "en" for English, empty for the rest.
std::string localeOfLanguageId(unsigned short languageId);

// The language of tesselon-cli: Japanese where the settings name Japanese, English otherwise
// (the C/POSIX locale, English, or a language no catalogue is shipped for).
Language commandLineLanguage(const LocaleSettings& settings);

// The language of the window and of the messages it shows: English where the settings name
// English, Japanese otherwise (its texts are Japanese under the C/POSIX locale too).
Language windowLanguage(const LocaleSettings& settings);

// Makes `language` the one text() answers in, for the whole process. Call it once at start-up,
// before any thread reads a text. Returns false (and stays with English) when that language's
// catalogue cannot be read.
bool useLanguage(Language language);

// The text for `english` in the language in use: its translation, or `english` itself (UTF-8)
// where the catalogue has none. Placeholders are QString::arg's %1, %2, ..., which Text::arg
// fills in.
Text text(const char* english);

// The same for a text that depends on a count: `singular` or `plural` in English, the form the
// language's plural rule picks for `count` otherwise.
Text text(const char* singular, const char* plural, long long count);

}  // namespace words

}  // namespace tesselon
