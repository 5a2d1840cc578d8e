// The chained piece format, written by the splitter (split/chained_form.h) and read by the
// header reader (chain/chain_header.h): every piece starts with a text header that names the
// next piece.
//
// Header: a 3-character magic ("TSB" first piece, "TSL" middle piece, "TSE" end piece), a length
// field of four decimal digits giving N, and a name field of N characters: the next piece's file
// name, or in the end piece the source's base name. The data follows directly. N counts
// characters. The reader tries UTF-8 first, then Windows-31J; Japanese Windows reads headers in
// Windows-31J. So a chain's names are written in Windows-31J when every
// one of them suits it (windows31JSuits), and all in UTF-8 otherwise: one code page for the
// chain, so that a reader settling a name by the chain's other names settles it right. ASCII
// names are the same bytes in both.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#endif

namespace tesselon {

namespace chain {

inline constexpr char kFirstMagic[] = "TSB";
inline constexpr char kMiddleMagic[] = "TSL";
inline constexpr char kEndMagic[] = "TSE";
inline constexpr std::int64_t kMagicSize = 3;
inline constexpr std::int64_t kLengthFieldSize = 4;
inline constexpr std::int64_t kLongestName = 9999;  // what four digits can count

// True when `name` may be written in Windows-31J: it is ASCII, or Windows-31J gives it back
// exactly and a reader that tries UTF-8 first cannot take those bytes, whatever data follows,
// for another name (half-width katakana such as "ﾃｽﾃｽ" are C3 BD C3 BD, the UTF-8 "ýý").
bool windows31JSuits(std::string_view name);

// A header's length field: `count` as four decimal digits with leading zeros. Counts of five
// digits do not fit the format; callers refuse them first.
std::string lengthField(std::int64_t count);

// The header bytes for a piece (UTF-8 `name`) of `magic` whose name field is `name`: in Windows-31J
// when `windows31J` is set and the name suits it, in UTF-8 otherwise.
std::string header(const char* magic, std::string_view name, bool windows31J);

// The same for a name on its own: Windows-31J when the name suits it.
std::string header(const char* magic, std::string_view name);

#ifdef QT_CORE_LIB
// For callers still on QString. Templates, so that a string literal takes the std::string_view
// overloads rather than being ambiguous between the two.
template <std::same_as<QString> Name>
QByteArray header(const char* magic, const Name& name, bool windows31J) {
  return QByteArray::fromStdString(header(magic, std::string_view(name.toStdString()), windows31J));
}
template <std::same_as<QString> Name>
QByteArray header(const char* magic, const Name& name) {
  return QByteArray::fromStdString(header(magic, std::string_view(name.toStdString())));
}
#endif

}  // namespace chain

}  // namespace tesselon
