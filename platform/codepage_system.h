// The system's Windows-31J (code page 932) converter, one implementation per system chosen by the
// build: codepage_iconv.cpp (glibc iconv) and codepage_windows.cpp (MultiByteToWideChar and
// WideCharToMultiByte). Only codepage_core.cpp calls it; it hands over byte runs whose shape it
// has checked already and corrects what the systems' tables do differently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesselon {

namespace codepage::system {

// `bytes` as code points by the system's table. `bytes` are whole characters: single bytes from
// 0x00 to 0x7F and from 0xA1 to 0xDF, and pairs of a lead byte (0x81 to 0x9F, 0xE0 to 0xFC) and
// a second byte (0x40 to 0x7E, 0x80 to 0xFC). Empty when the table has no character for one of
// them. Throws std::runtime_error when the system has no Windows-31J converter at all.
std::optional<std::u32string> fromWindows31J(std::string_view bytes);

// `text` in Windows-31J by the system's table, without any best-fit substitute; empty when the
// table has no form for a character (what the system writes for some characters may still read
// back as another: the caller checks). Throws std::runtime_error when the system has no
// Windows-31J converter at all.
std::optional<std::string> toWindows31J(std::u32string_view text);

}  // namespace codepage::system

}  // namespace tesselon
