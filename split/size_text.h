// Reading the piece size text: a number read as a numeric literal, in kilobytes of 1000 bytes.
#pragma once

#include <QString>

namespace sizetext {

// The number at the start of `text`, read as a numeric literal: an optional sign, digits with
// at most one period as the decimal separator (whatever the locale) and an optional exponent
// ("E" or "D"), or "&H"/"&O" and a hexadecimal or octal integer. Blanks, tabs and line feeds are
// skipped wherever they stand; reading stops at the first character that cannot continue the
// number. A text that does not begin with a number reads as 0.
double readNumber(const QString& text);

// The piece size in bytes for a size text: its number times 1000, rounded to the nearest
// integer (halves to even). Throws RuntimeFailure with a message for the user when that is not
// a whole number of bytes above 0 that the program can handle.
qint64 pieceBytes(const QString& text);

}  // namespace sizetext
