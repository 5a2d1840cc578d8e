// Tests of the .mo reader: catalogues msgfmt writes (both byte orders, plural rules), and bytes
// that are not a catalogue, which are refused whole.
#include "words/mo_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tesselon::words {

// mo_catalogue_test.po as the real msgfmt compiled it in either byte order (words/CMakeLists.txt
// embeds them): a catalogue with three plural forms (the rule of Polish), a context entry and an
// untranslated (empty) entry, as translators write them.
extern const unsigned char kLittleEndianTestCatalogue[];
extern const std::size_t kLittleEndianTestCatalogueSize;
extern const unsigned char kBigEndianTestCatalogue[];
extern const std::size_t kBigEndianTestCatalogueSize;

}  // namespace tesselon::words

using namespace tesselon;
using words::MoCatalogue;

namespace {

std::string compiled(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::string found(const std::optional<std::string_view>& text) {
  return text ? std::string(*text) : std::string("(none)");
}

TEST(MoCatalogue, ReadsWhatMsgfmtWritesInEitherByteOrder) {
  const std::pair<const char*, std::string> orders[] = {
      {"little",
       compiled(words::kLittleEndianTestCatalogue, words::kLittleEndianTestCatalogueSize)},
      {"big", compiled(words::kBigEndianTestCatalogue, words::kBigEndianTestCatalogueSize)},
  };
  ASSERT_NE(orders[0].second, orders[1].second) << "two byte orders, two files";
  for (const auto& [endianness, bytes] : orders) {
    SCOPED_TRACE(endianness);
    const auto catalogue = MoCatalogue::parse(bytes);
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(found(catalogue->find("Split %1.")), "%1 を分割しました。");
    EXPECT_EQ(found(catalogue->find("%1 piece")), "one %1") << "a plural entry's first form";
    // Nothing under an entry's context alone, nor for an empty translation, nor the header.
    EXPECT_EQ(found(catalogue->find("Open")), "(none)");
    EXPECT_EQ(found(catalogue->find("Untranslated")), "(none)");
    EXPECT_EQ(found(catalogue->find("")), "(none)");
    EXPECT_EQ(found(catalogue->find("Split")), "(none)") << "no prefix matches";
    EXPECT_EQ(catalogue->pluralRule().forms(), 3u);
    const std::pair<unsigned long long, const char*> counts[] = {
        {1, "one %1"},  {2, "few %1"},    {4, "few %1"},
        {5, "many %1"}, {12, "many %1"},  {22, "few %1"},
        {0, "many %1"}, {111, "many %1"}, {1000000000000ULL, "many %1"}};
    for (const auto& [count, form] : counts) {
      EXPECT_EQ(found(catalogue->findPlural("%1 piece", count)), form) << count;
    }
    EXPECT_EQ(found(catalogue->findPlural("Split %1.", 1)), "%1 を分割しました。");
    EXPECT_EQ(found(catalogue->findPlural("Split %1.", 2)), "(none)")
        << "a singular entry has no second form";
  }
}

// `words` as little-endian 32-bit words.
std::string words32(std::initializer_list<std::uint32_t> words) {
  std::string bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
  }
  return bytes;
}

// The 28-byte header of a little-endian catalogue of `count` entries whose tables start at
// `originals` and `translations`.
std::string header(std::uint32_t magic, std::uint32_t revision, std::uint32_t count,
                   std::uint32_t originals, std::uint32_t translations) {
  return words32({magic, revision, count, originals, translations, 0u, 0u});
}

// A table entry: a string of `length` bytes at `offset`.
std::string entry(std::uint32_t length, std::uint32_t offset) { return words32({length, offset}); }

TEST(MoCatalogue, RefusesBytesThatAreNoCatalogue) {
  // One entry "a" -> "b": header (28), two table entries (8 each) at 28 and 36, strings at 44.
  const std::string strings("a\0b\0", 4);
  const std::string good = header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(1, 46) + strings;
  ASSERT_TRUE(MoCatalogue::parse(good).has_value());
  EXPECT_EQ(found(MoCatalogue::parse(good)->find("a")), "b");
  EXPECT_EQ(MoCatalogue::parse(good)->msgids(), std::vector<std::string_view>{"a"});

  const std::pair<const char*, std::string> cases[] = {
      {"empty", std::string()},
      {"short header", good.substr(0, 27)},
      {"wrong magic", header(0x12345678, 0, 1, 28, 36) + good.substr(28)},
      {"revision 2", header(0x950412de, 2u << 16, 1, 28, 36) + good.substr(28)},
      {"count beyond the file", header(0x950412de, 0, 0x7fffffff, 28, 36) + good.substr(28)},
      {"table beyond the file", header(0x950412de, 0, 1, 28, 0xfffffff0) + good.substr(28)},
      {"string beyond the file",
       header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(0xffffffff, 46) + strings},
      {"string without its NUL",
       header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(2, 46) + strings},
      {"last string cut", good.substr(0, good.size() - 1)},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_FALSE(MoCatalogue::parse(bytes).has_value()) << what;
  }
  // Revision 1 has the same layout and is read.
  EXPECT_TRUE(
      MoCatalogue::parse(header(0x950412de, 1u << 16, 1, 28, 36) + good.substr(28)).has_value());
}

TEST(MoCatalogue, ReadsEveryPrefixOfARealCatalogueSafely) {
  // A file cut anywhere (a hostile or broken file) is refused or read, never read past its end.
  const std::string bytes =
      compiled(words::kLittleEndianTestCatalogue, words::kLittleEndianTestCatalogueSize);
  std::size_t refused = 0;
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // Its own buffer of just that size: a read past it is caught by ASan.
    const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    if (!MoCatalogue::parse(std::string_view(cut.data(), cut.size()))) ++refused;
  }
  EXPECT_EQ(refused, bytes.size()) << "every string of msgfmt's output lies at the file's end";
}

}  // namespace
