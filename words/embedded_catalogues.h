// The compiled catalogues the build embeds into every program (words/embed_catalogue.cmake
// writes their definitions from msgfmt's output).
#pragma once

#include <cstddef>

namespace tesselon {

namespace words {

// po/ja.po as msgfmt compiled it: the bytes of a GNU .mo file.
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

}  // namespace words

}  // namespace tesselon
