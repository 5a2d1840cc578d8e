// Reading the piece size text: the window's reading (a number read as a numeric literal, in
// kilobytes of 1000 bytes) and the command line's stricter reading with units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#include <concepts>
#endif

namespace tesselon {

namespace sizetext {

// Texts are UTF-8.
//
// The piece size in bytes for a size text: its number (numbertext::readNumber, from
// platform/number_text.h) times 1000, rounded to the nearest integer (halves to even). Throws
// RuntimeFailure with a message for the user when that is not a whole number of bytes above 0
// that the program can handle.
std::int64_t pieceBytes(std::string_view text);

// The largest piece the command line takes (10^15 bytes): far beyond any file, and small enough
// that kilobyteText() of every size up to it reads back exactly through pieceBytes().
inline constexpr std::int64_t kLargestCommandLinePiece = 1'000'000'000'000'000;

// The piece size in bytes for a size given on the command line: a decimal number (digits with at
// most one period, then an optional exponent "e" or "E" with an optional sign and digits)
// followed at once by an optional unit:
//   none                       kilobytes of 1000 bytes, as the window reads a plain number
//   B                          bytes
//   K, M, G, T (or KB ... TB)  powers of 1000
//   KiB, MiB, GiB, TiB         powers of 1024 (also written Ki, Mi, Gi, Ti)
// The unit's letter may be of either case ("k", "mib"); "B" and "iB" may be too. The result is
// rounded to the nearest byte (halves to the even one), as the window rounds. Anything else in
// the text (a sign, blanks, a second period, letters after the unit) makes it unreadable.
// Throws RuntimeFailure, with words for the user that quote the text, when it is unreadable,
// rounds to 0 bytes or exceeds kLargestCommandLinePiece.
std::int64_t commandLineBytes(std::string_view text);

// A size text that the window's reading (pieceBytes) turns into exactly `bytes`: the kilobytes
// with three decimals ("1.440" for 1440). `bytes` must lie in 1 .. kLargestCommandLinePiece.
std::string kilobyteText(std::int64_t bytes);

#ifdef QT_CORE_LIB
// For callers still on QString (templates, so that calls on standard types never find them).
template <typename S>
requires std::same_as<S, QString> std::int64_t pieceBytes(const S& text) {
  return pieceBytes(std::string_view(text.toStdString()));
}
template <typename S>
requires std::same_as<S, QString> std::int64_t commandLineBytes(const S& text) {
  return commandLineBytes(std::string_view(text.toStdString()));
}
#endif

}  // namespace sizetext

}  // namespace tesselon
