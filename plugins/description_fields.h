// The field reading of plugin description files: the text cut into fields the way the launch
// reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesselon {

// The fields of `text` (UTF-8), in order. Fields are separated by commas and by line ends (CR
// LF, and also a lone LF or CR). Blanks and tabs before a field are skipped. A field that begins
// with a double quote runs to the next double quote (to the end of the text when there is none);
// the quotes are not part of it, and commas and line ends between them belong to it; whatever
// stands between the closing quote and the next separator is dropped. Any other field runs to
// the next separator, without the blanks and tabs at its end, and a double quote inside it is an
// ordinary character. A line end at the very end of the text ends the last field and opens no
// new one; two separators in a row enclose an empty field. One pass over the text.
std::vector<std::string> descriptionFields(std::string_view text);

// The number of UTF-16 code units that the UTF-8 text `text` takes: the unit in which the
// window state's positions within a description (tagpos, tagend) count, as its text boxes do.
std::int64_t utf16Length(std::string_view text);

}  // namespace tesselon
