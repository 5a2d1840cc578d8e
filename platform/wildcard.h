// Wildcard matching of file names as the Windows file system does it: "*" and "?", case ignored.
//
// QRegularExpression matches, with the pattern read by wildcardToRegularExpression: "*" is any
// run of characters, "?" any one, the whole name must match, and letter case is ignored as
// QChar::toCaseFolded ignores it (the same pairs for every character of the Basic Multilingual
// Plane). "*.*" asks for a dot in the name there as here, not for every name as in the old
// Windows rule. Where the library's rules differ from ours, it is handed a rewritten pattern:
//  - "[" and "\" are plain letters in our patterns; the library reads "[" as the start of a set
//    and (on Windows) "\" as a folder separator, so each is handed over as a set of itself
//    ("[[]", "[\]").
//  - "?" stands for one UTF-16 unit, as on Windows, and letters beyond the Basic Multilingual
//    Plane keep their case; the library would take a surrogate pair as one character and fold its
//    case. Each surrogate unit is therefore handed over as a caseless character of its own (a
//    private-use character of plane 15), in the pattern and the name alike.
// The library's "*" and "?" stop at a folder separator, which a file name never holds.
// fnmatch(3) was not taken: it matches bytes in the process's locale, so that "?" would be one
// byte of "é" in the C locale, and FNM_CASEFOLD folds only the letters that locale knows.
#pragma once

#include <QString>

bool wildcardMatch(const QString& pattern, const QString& name);
