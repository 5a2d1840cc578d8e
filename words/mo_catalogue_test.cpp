// Tests of the .mo reader: catalogues msgfmt writes (both byte orders, plural rules), and bytes
// that are not a catalogue, which are refused whole.
#include "words/mo_catalogue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdint>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;
using words::MoCatalogue;

namespace {

// A catalogue with three plural forms (the rule of Polish), a context entry and an untranslated
// (empty) entry, as translators write them.
const char kPo[] = R"po(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

msgid "Split %1."
msgstr "%1 を分割しました。"

msgid "%1 piece"
msgid_plural "%1 pieces"
msgstr[0] "one %1"
msgstr[1] "few %1"
msgstr[2] "many %1"

msgctxt "menu"
msgid "Open"
msgstr "開く (menu)"

msgid "Untranslated"
msgstr ""
)po";

// kPo compiled by the real msgfmt, in `endianness` ("little" or "big").
QByteArray compiled(const TempFolder& temp, const QString& endianness) {
  const QString po = temp.write(u"test.po"_s, kPo);
  const QString mo = temp.file(u"test-"_s + endianness + u".mo"_s);
  QByteArray err;
  const int status =
      runProgram(u"msgfmt"_s, {u"--endianness="_s + endianness, u"-o"_s, mo, po}, nullptr, &err);
  EXPECT_EQ(status, 0) << err.toStdString();
  return readFile(mo);
}

std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string found(const std::optional<std::string_view>& text) {
  return text ? std::string(*text) : std::string("(none)");
}

TEST(MoCatalogue, ReadsWhatMsgfmtWritesInEitherByteOrder) {
  TempFolder temp;
  for (const QString& endianness : {u"little"_s, u"big"_s}) {
    SCOPED_TRACE(endianness.toStdString());
    const QByteArray bytes = compiled(temp, endianness);
    const auto catalogue = MoCatalogue::parse(view(bytes));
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
QByteArray words32(std::initializer_list<std::uint32_t> words) {
  QByteArray bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>(w >> (8 * i)));
  }
  return bytes;
}

// The 28-byte header of a little-endian catalogue of `count` entries whose tables start at
// `originals` and `translations`.
QByteArray header(std::uint32_t magic, std::uint32_t revision, std::uint32_t count,
                  std::uint32_t originals, std::uint32_t translations) {
  return words32({magic, revision, count, originals, translations, 0u, 0u});
}

// A table entry: a string of `length` bytes at `offset`.
QByteArray entry(std::uint32_t length, std::uint32_t offset) { return words32({length, offset}); }

TEST(MoCatalogue, RefusesBytesThatAreNoCatalogue) {
  // One entry "a" -> "b": header (28), two table entries (8 each) at 28 and 36, strings at 44.
  const QByteArray strings("a\0b\0", 4);
  const QByteArray good = header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(1, 46) + strings;
  ASSERT_TRUE(MoCatalogue::parse(view(good)).has_value());
  EXPECT_EQ(found(MoCatalogue::parse(view(good))->find("a")), "b");
  EXPECT_EQ(MoCatalogue::parse(view(good))->msgids(), std::vector<std::string_view>{"a"});

  const std::pair<const char*, QByteArray> cases[] = {
      {"empty", QByteArray()},
      {"short header", good.left(27)},
      {"wrong magic", header(0x12345678, 0, 1, 28, 36) + good.mid(28)},
      {"revision 2", header(0x950412de, 2u << 16, 1, 28, 36) + good.mid(28)},
      {"count beyond the file", header(0x950412de, 0, 0x7fffffff, 28, 36) + good.mid(28)},
      {"table beyond the file", header(0x950412de, 0, 1, 28, 0xfffffff0) + good.mid(28)},
      {"string beyond the file",
       header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(0xffffffff, 46) + strings},
      {"string without its NUL",
       header(0x950412de, 0, 1, 28, 36) + entry(1, 44) + entry(2, 46) + strings},
      {"last string cut", good.left(good.size() - 1)},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_FALSE(MoCatalogue::parse(view(bytes)).has_value()) << what;
  }
  // Revision 1 has the same layout and is read.
  EXPECT_TRUE(
      MoCatalogue::parse(view(header(0x950412de, 1u << 16, 1, 28, 36) + good.mid(28))).has_value());
}

TEST(MoCatalogue, ReadsEveryPrefixOfARealCatalogueSafely) {
  // A file cut anywhere (a hostile or broken file) is refused or read, never read past its end.
  TempFolder temp;
  const QByteArray bytes = compiled(temp, u"little"_s);
  int refused = 0;
  for (qsizetype size = 0; size < bytes.size(); ++size) {
    const QByteArray cut = bytes.left(size);  // its own buffer: a read past it is caught by ASan
    if (!MoCatalogue::parse(view(cut))) ++refused;
  }
  EXPECT_EQ(refused, bytes.size()) << "every string of msgfmt's output lies at the file's end";
}

}  // namespace
