// The table of code page results that the Linux build and the Windows build must agree on: every
// byte and pair of bytes read as Windows-31J, every BMP code point (and a sample beyond) written,
// strings of the awkward cases, and a table of names. Standard C++ only, so that one source
// builds into the test runner and into the Windows check program (codepage_table_main.cpp).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tesselon {

// Names to try both ways (UTF-8): half-width katakana, the extension kanji of rows ED, EE and
// FA to FC, the user-defined area F0 to F9, second bytes of 0x5C, names whose Windows-31J bytes
// also read as UTF-8, and names Windows-31J cannot hold.
const std::vector<std::string>& codepageNames();

// Bytes of names written on Japanese Windows, read back.
const std::vector<std::string>& codepageNameBytes();

// Writes the table, one line a case: what was converted and what came of it, in hex.
void writeCodepageTable(std::ostream& out);

}  // namespace tesselon
