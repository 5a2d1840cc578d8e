// Piece names: the piece number text and a piece's file name.
#pragma once

#include <cstdint>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#include <concepts>
#endif

namespace tesselon {

namespace naming {

// The decimal digits of `n` with leading zeros to four characters (7 gives "0007"); a number
// of four or more digits is written in full (12345 gives "12345").
std::string pieceNumberText(std::int64_t n);

// The file name of piece `n`: prefix + piece number text + extension, joined as they stand.
std::string pieceFileName(const std::string& prefix, std::int64_t n, const std::string& extension);

#ifdef QT_CORE_LIB
// For callers still on QString (a template, so that calls on standard types never find it).
template <typename S>
requires std::same_as<S, QString> QString pieceFileName(const S& prefix, std::int64_t n,
                                                        const S& extension) {
  return QString::fromStdString(pieceFileName(prefix.toStdString(), n, extension.toStdString()));
}
#endif

}  // namespace naming

}  // namespace tesselon
