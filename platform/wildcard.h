// Wildcard matching of file names as the Windows file system does it: "*" is any run of
// characters, "?" any one UTF-16 unit, every other character stands for itself ("[" and "\"
// included), the whole name must match, and letter case is ignored by Unicode's simple case
// folding, unit by unit (letters beyond the Basic Multilingual Plane keep their case).
//
// Pattern and name are UTF-8, read as UTF-16 units: a surrogate written on its own in UTF-8
// form (as Windows names may hold one) is one unit, and a byte that begins no UTF-8 character
// stands for itself, matching "?" and only the same byte. "*.*" asks for a
// dot in the name, not for every name as in the old Windows rule.
//
// Our own matcher (a loop with one backtrack point), not a library's, because the rules differ:
//  - Qt's QRegularExpression::wildcardToRegularExpression reads "[...]" as a set and "\" as a
//  folder
//    separator on Windows, takes a surrogate pair as one character for "?", and folds the case of
//    letters beyond the Basic Multilingual Plane; handing it a rewritten pattern and name to undo
//    each of these took more code than the matcher, and matched about five times slower;
//  - fnmatch(3) matches bytes in the process's locale, so "?" would be one byte of "é" in the C
//    locale, and FNM_CASEFOLD folds only the letters that locale knows.
#pragma once

#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

bool wildcardMatch(std::string_view pattern, std::string_view name);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline bool wildcardMatch(const QString& pattern, const QString& name) {
  const QByteArray p = pattern.toUtf8(), n = name.toUtf8();
  return wildcardMatch(std::string_view(p.constData(), static_cast<std::size_t>(p.size())),
                       std::string_view(n.constData(), static_cast<std::size_t>(n.size())));
}
#endif

}  // namespace tesselon
