#include "platform/case_folding.h"

#include <gtest/gtest.h>

#include <string>

#ifdef QT_CORE_LIB  // the toolkit's folding is the oracle where the build has it
#include <QChar>
#include <QString>
#endif

namespace tesselon {
namespace {

// Names a case-insensitive file system takes for one, and names it keeps apart.
TEST(CaseFolding, FoldsAsACaseInsensitiveFileSystemCompares) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"FILE_0001.TSL", "file_0001.tsl", true},
      {"Ａｂｃ.txt", "ａＢＣ.TXT", true},  // full-width Latin letters
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},        // Greek, with the final sigma
      {"σ", "ς", true},                    // the final sigma folds to the plain one
      {"\u212A", "k", true},               // KELVIN SIGN
      {"\u1E9E", "\u00DF", true},          // capital sharp s to ß
      {"\U00010400", "\U00010428", true},  // Deseret, beyond the basic plane
      {"Ǆ", "ǆ", true},                    // a title-case digraph's family
      {"\u0130", "i", false},              // dotted capital I: no simple folding to i
      {"\u0131", "i", false},              // dotless i stays itself
      {"ß", "ss", false},                  // full folding is not the file system's
      {"ｶﾀｶﾅ", "カタカナ", false},         // half-width and full-width kana differ
      {"表示", "表示", true},
      {"a\xC0"
       "b",
       "A\xC0"
       "B",
       true},                          // a byte that is not text is kept
      {"\xC3", "\xE3", false},         // ... and never folds into another
      {"\xC3\x80", "\xC3\xA0", true},  // À and à
  };
  for (const Case& c : cases) {
    EXPECT_EQ(casefold::sameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

struct CasePair {
  std::string a;
  std::string b;
  bool same;
};

// The pairs the Windows file systems (NTFS, FAT, exFAT) take for one name or keep apart: the
// folding treats at least these as one, the safe side when two names must not collide there.
TEST(CaseFolding, TakesTheNamesWindowsTakesForOne) {
  const CasePair pairs[] = {
      {"movie.avi", "MOVIE.AVI", true},
      {"File_0001.TSL", "file_0001.tsl", true},
      {"café", "CAFÉ", true},
      {"ÿ", "Ÿ", true},
      {"Łódź", "ŁÓDŹ", true},
      {"ŀ", "Ŀ", true},
      {"σοφία", "ΣΟΦΊΑ", true},
      {"ς", "Σ", true},
      {"москва", "МОСКВА", true},
      {"ёж", "ЁЖ", true},
      {"ａｂｃ.txt", "ＡＢＣ.TXT", true},
      {"動画.avi", "動画.AVI", true},
      {"ﾃｽﾄ", "ﾃｽﾄ", true},
      {"", "", true},
      // Different names.
      {"movie.avi", "movie.avi ", false},
      {"movie", "movies", false},
      {"a", "b", false},
      {"ａ", "a", false},  // full-width and ASCII are two letters
      {"ß", "SS", false},  // one letter for one letter, no expansion
      {"÷", "×", false},
      {"ﾃｽﾄ", "テスト", false},
      {"テスト", "てすと", false},
      // Bytes that are not UTF-8 match only themselves.
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},
      {"a\xC3", "A\xC3", true},
      {"\xC3", "\xC3\xA9", false},
  };
  for (const CasePair& p : pairs) {
    EXPECT_EQ(casefold::sameIgnoringCase(p.a, p.b), p.same)
        << "\"" << p.a << "\" \"" << p.b << "\"";
    EXPECT_EQ(casefold::sameIgnoringCase(p.b, p.a), p.same)
        << "\"" << p.b << "\" \"" << p.a << "\"";
  }
}

TEST(CaseFolding, KeepsWhatDoesNotFoldByteForByte) {
  const std::string text = "file_0001.tsl 日本語 ｶﾅ \xF0\x9F\x98\x80 \xFF\xFE";
  EXPECT_EQ(casefold::folded(text), text);
  EXPECT_EQ(casefold::folded(std::string("\0A", 2)), std::string("\0a", 2));
  EXPECT_EQ(casefold::folded(""), "");
}

#ifdef QT_CORE_LIB
TEST(CaseFoldingTable, FoldsEveryCodePointAsTheToolkitDoes) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const char32_t expected = QChar::toCaseFolded(c);
    if (casefold::folded(c) != expected && ++differences <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " folds to "
                    << static_cast<unsigned>(casefold::folded(c)) << ", not "
                    << static_cast<unsigned>(expected);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(CaseFoldingTable, FoldsTextAsTheToolkitDoes) {
  const QString names[] = {QString::fromUtf8("FILE_0001.TSL"), QString::fromUtf8("ΣΊΣΥΦΟΣ.txt"),
                           QString::fromUtf8("ＡＢＣ表示ｶﾅ"),
                           QString::fromUcs4(U"\U00010400\U0001E900\u212A", 3)};
  for (const QString& name : names) {
    EXPECT_EQ(casefold::folded(name.toStdString()), name.toCaseFolded().toStdString())
        << name.toStdString();
  }
}

#endif

}  // namespace
}  // namespace tesselon
