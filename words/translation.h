// The language tesselon speaks: message ids are English; each other language is a GNU gettext
// catalogue (po/LANG.po, compiled by msgfmt). Every text a user reads outside the window's own
// widgets goes through text().
#pragma once

#include <QString>

namespace tesselon {

namespace words {

// The languages a catalogue is shipped for. English is the message ids themselves.
enum class Language { English, Japanese };

// Makes `language` the one text() answers in, for the whole process. Call it once at start-up,
// before any thread reads a text. Returns false (and stays with English) when that language's
// catalogue cannot be read.
bool useLanguage(Language language);

// The text for `english` in the language in use: its translation, or `english` itself (UTF-8)
// where the catalogue has none. Placeholders are QString::arg's %1, %2, ...
QString text(const char* english);

// The same for a text that depends on a count: `singular` or `plural` in English, the form the
// language's plural rule picks for `count` otherwise.
QString text(const char* singular, const char* plural, long long count);

}  // namespace words

}  // namespace tesselon
