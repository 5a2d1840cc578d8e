// Letter case on UTF-8 names, on standard types: the comparison a case-insensitive file system
// (FAT, exFAT, Windows) makes when it tells two names apart, and that the program makes wherever
// two names must not stand for one file there.
#pragma once

#include <string>
#include <string_view>

namespace tesselon {

namespace casefold {

// The Unicode simple case folding of one code point (CaseFolding.txt, statuses C and S): the
// code point itself where it has none. One code point always folds to one.
char32_t folded(char32_t c);

// `text` (UTF-8) with every character folded: two names are the same name to a case-insensitive
// file system when their foldings are equal. Bytes that are not valid UTF-8 are kept as they
// are, so that distinct byte strings that are not text never fold together.
std::string folded(std::string_view text);

// True when `a` and `b` fold to the same text.
bool sameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace casefold

}  // namespace tesselon
