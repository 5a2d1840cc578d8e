// Reading a number as the window reads the numbers in its texts (the piece size text, a piece
// header's length field): as a numeric literal, whatever the locale.
#pragma once

#include <QString>

namespace tesselon {

namespace numbertext {

// The number at the start of `text`, read as a numeric literal: an optional sign, digits with
// at most one period as the decimal separator (whatever the locale) and an optional exponent
// ("E" or "D"), or "&H"/"&O" and a hexadecimal or octal integer. Blanks, tabs and line feeds are
// skipped wherever they stand; reading stops at the first character that cannot continue the
// number. A text that does not begin with a number reads as 0.
double readNumber(const QString& text);

}  // namespace numbertext

}  // namespace tesselon
