// The C library's locale, which the system's own texts (strerror's reasons) follow.
#pragma once

namespace tesselon {

// Takes the locale from the environment (LANG, LC_ALL, ...; on Windows the user's settings) for
// the whole process, as the first thing of main(), before any thread starts. Where the locale
// found encodes text other than as UTF-8, or cannot be set (not generated), the characters are
// read and written as UTF-8 all the same: on POSIX LC_CTYPE becomes C.UTF-8 where the system has
// it; on Windows a console shows what the C library writes to it as UTF-8 (its output code page
// is put back when the process ends).
void useSystemLocale();

}  // namespace tesselon
