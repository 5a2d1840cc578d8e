// The 8-bit text code page of piece headers, description files and restore scripts.
//
// Text is written as UTF-8. Text read back that is not valid UTF-8 is taken as Windows-31J
// (CP932), the code page of the Japanese Windows systems most existing pieces and description
// files come from. Written in Windows-31J instead, for readers on those systems: the `cmd`
// restore script, and the names in chained headers that Windows-31J holds (chain/chain_format.h
// says which).
//
// The functions on standard types are those of platform/codepage_core.h, which this header
// brings in. The QString forms below are conversions around them, for callers still on QString;
// they go once their callers hold standard types too.
#pragma once

#include "platform/codepage_core.h"

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tesselon {

namespace codepage {

// The bytes that stand for `text` in a header or description file.
QByteArray encode(const QString& text);

// `bytes` as text: UTF-8 when they are valid UTF-8, Windows-31J otherwise.
QString decode(QByteArrayView bytes);

// The number of characters (Unicode code points) of `text`: what a header's length field counts.
qsizetype characterCount(const QString& text);

// The first `count` characters of `bytes` and the number of bytes they take. UTF-8 is tried
// first and Windows-31J when the bytes of those characters are not valid UTF-8. Empty when
// `bytes` end before `count` characters.
struct Prefix {
  QString text;
  qsizetype byteCount = 0;
};
std::optional<Prefix> decodePrefix(QByteArrayView bytes, qsizetype count);

// `text` in Windows-31J, or empty when a character of it has no Windows-31J form.
std::optional<QByteArray> encodeWindows31J(const QString& text);

// `text` in Windows-31J when those bytes read back as `text` exactly; empty otherwise (a
// character without a Windows-31J form, or one that comes back as another: U+F86F is written as
// the bytes of U+2116; the wave dash U+301C, which some systems write as the bytes of the
// fullwidth tilde U+FF5E, has no form of its own and is refused by encodeWindows31J already).
std::optional<QByteArray> encodeWindows31JExactly(const QString& text);

}  // namespace codepage

}  // namespace tesselon
#endif  // QT_CORE_LIB
