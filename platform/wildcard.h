// Wildcard matching of file names as the Windows file system does it: "*" and "?", case ignored.
//
// QRegularExpression::wildcardToRegularExpression does the matching: "*" is any run of characters,
// "?" any one, letter case is ignored as QChar::toCaseFolded ignores it (the same pairs for every
// character of the Basic Multilingual Plane), the whole name must match. Where its rules differ
// from ours, wildcardMatch hands it a rewritten pattern and name:
//  - "[" and "\" are plain letters in our patterns; the library reads "[" as the start of a set
//    and (on Windows) "\" as a folder separator, so each is handed over as a set of itself
//    ("[[]", "[\]").
//  - "?" stands for one UTF-16 unit, as on Windows, and letters beyond the Basic Multilingual
//    Plane keep their case; the library would take a surrogate pair as one character and fold its
//    case. Each surrogate unit is therefore handed over as a caseless character of its own (a
//    private-use character of plane 15), in the pattern and the name alike.
//  - "*.*" means what it says: a name with a dot in it, not every name as in Windows' old rule.
// The library's "*" and "?" stop at a folder separator, which a file name never holds.
#pragma once

#include <QString>

bool wildcardMatch(const QString& pattern, const QString& name);
