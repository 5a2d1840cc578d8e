// Reading a number as the window reads the numbers in its texts (the piece size text, a piece
// header's length field): as a numeric literal, whatever the locale.
#pragma once

#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

namespace numbertext {

// The number at the start of `text`, read as a numeric literal: an optional sign, digits with
// at most one period as the decimal separator (whatever the locale) and an optional exponent
// ("E" or "D"), or "&H"/"&O" and a hexadecimal or octal integer. Blanks, tabs and line feeds are
// skipped wherever they stand; reading stops at the first character that cannot continue the
// number. A text that does not begin with a number reads as 0. `text` is UTF-8 (any character
// outside ASCII ends the number).
double readNumber(std::string_view text);

#ifdef QT_CORE_LIB
// for callers still on QString
inline double readNumber(const QString& text) { return readNumber(text.toStdString()); }
#endif

}  // namespace numbertext

}  // namespace tesselon
