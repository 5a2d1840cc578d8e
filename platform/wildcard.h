// Wildcard matching of file names as the Windows file system does it: "*" is any run of
// characters, "?" any one UTF-16 unit, every other character stands for itself ("[" and "\"
// included), the whole name must match, and letter case is ignored as QChar::toCaseFolded ignores
// it, unit by unit (letters beyond the Basic Multilingual Plane keep their case). "*.*" asks for a
// dot in the name, not for every name as in the old Windows rule.
//
// Our own matcher (a loop with one backtrack point), not a library's, because the rules differ:
//  - QRegularExpression::wildcardToRegularExpression reads "[...]" as a set and "\" as a folder
//    separator on Windows, takes a surrogate pair as one character for "?", and folds the case of
//    letters beyond the Basic Multilingual Plane; handing it a rewritten pattern and name to undo
//    each of these took more code than the matcher, and matched about five times slower;
//  - fnmatch(3) matches bytes in the process's locale, so "?" would be one byte of "é" in the C
//    locale, and FNM_CASEFOLD folds only the letters that locale knows.
#pragma once

#include <QString>

namespace tesselon {

bool wildcardMatch(const QString& pattern, const QString& name);

}  // namespace tesselon
