// Tests of the catalogue the build embeds (po/ja.po through msgfmt and
// words/embed_catalogue.cmake), read by the catalogue reader alone: what every program, the
// Windows one too, finds in itself before any language is chosen.
#include "words/embedded_catalogues.h"

#include <gtest/gtest.h>

#include <string_view>

#include "words/mo_catalogue.h"

using namespace tesselon::words;

namespace {

// Whether `text` is well-formed UTF-8; `wide` is set when it holds a character of three bytes
// (every kana and kanji is one).
bool isUtf8(std::string_view text, bool& wide) {
  wide = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    wide = wide || length == 3;
    i += length;
  }
  return true;
}

TEST(EmbeddedCatalogues, TheJapaneseCatalogueIsWholeAndReadable) {
  ASSERT_GT(kJapaneseCatalogueSize, 28u) << "more than a .mo header";
  const auto catalogue = MoCatalogue::parse(
      std::string_view(reinterpret_cast<const char*>(kJapaneseCatalogue), kJapaneseCatalogueSize));
  ASSERT_TRUE(catalogue.has_value());
  // Japanese has one form whatever the count.
  EXPECT_EQ(catalogue->pluralRule().forms(), 1u);
  const std::vector<std::string_view> ids = catalogue->msgids();
  ASSERT_FALSE(ids.empty());
  std::size_t japanese = 0;
  for (const std::string_view id : ids) {
    const auto text = catalogue->find(id);
    ASSERT_TRUE(text.has_value()) << id;
    bool wide = false;
    EXPECT_TRUE(isUtf8(*text, wide)) << id;
    if (wide) ++japanese;
    for (const unsigned long long count : {0ull, 1ull, 2ull, 1000000ull}) {
      const auto form = catalogue->findPlural(id, count);
      if (form) {
        EXPECT_EQ(*form, *text) << id << ", " << count << ": one form for every count";
      }
    }
  }
  // A few translations are commands or placeholders alone; nearly all are Japanese.
  EXPECT_GT(japanese * 10, ids.size() * 9);
}

}  // namespace
