// Tests of the header code page: UTF-8 written, Windows-31J read where the bytes are not UTF-8.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// "テスト" in Windows-31J, and "ﾃｽﾄ" (half-width katakana, one byte each).
const QByteArray kTestWindows31J("\x83\x65\x83\x58\x83\x67");
const QByteArray kHalfWidthWindows31J("\xC3\xBD\xC4");

TEST(CodepageTest, EncodesAsUtf8) {
  EXPECT_EQ(codepage::encode(u"movie.avi"_s), QByteArray("movie.avi"));
  EXPECT_EQ(codepage::encode(u"テスト"_s), QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"));
  EXPECT_EQ(codepage::encode(QString()), QByteArray());
}

TEST(CodepageTest, DecodesUtf8AndFallsBackToWindows31J) {
  EXPECT_EQ(codepage::decode("movie.avi"), u"movie.avi"_s);
  EXPECT_EQ(codepage::decode(codepage::encode(u"動画 ファイル.avi"_s)), u"動画 ファイル.avi"_s);
  EXPECT_EQ(codepage::decode(kTestWindows31J), u"テスト"_s);
  EXPECT_EQ(codepage::decode(kHalfWidthWindows31J), u"ﾃｽﾄ"_s);
  // One invalid byte anywhere makes the whole text Windows-31J.
  EXPECT_EQ(codepage::decode("a\x83\x65.txt"), u"aテ.txt"_s);
  EXPECT_EQ(codepage::decode(QByteArray()), QString());
}

TEST(CodepageTest, CountsCharactersNotCodeUnits) {
  EXPECT_EQ(codepage::characterCount(u"file_0002.tsl"_s), 13);
  EXPECT_EQ(codepage::characterCount(u"テスト"_s), 3);
  EXPECT_EQ(codepage::characterCount(u"a😀b"_s), 3);  // one character outside the BMP
  EXPECT_EQ(codepage::characterCount(QString()), 0);
}

struct PrefixCase {
  QByteArray bytes;
  qsizetype count;
  bool found;
  QString text;
  qsizetype byteCount;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
  *os << c.count << " characters of " << c.bytes.toHex(' ').constData();
}

class DecodePrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(DecodePrefixTest, TakesExactlyTheCharactersAsked) {
  const PrefixCase& c = GetParam();
  std::optional<codepage::Prefix> prefix = codepage::decodePrefix(c.bytes, c.count);
  ASSERT_EQ(prefix.has_value(), c.found);
  if (!c.found) return;
  EXPECT_EQ(prefix->text, c.text);
  EXPECT_EQ(prefix->byteCount, c.byteCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodePrefixTest,
    ::testing::Values(
        // ASCII name followed by binary data that is not UTF-8.
        PrefixCase{QByteArray("movie.avi\xFF\xFE\x00", 12), 9, true, u"movie.avi"_s, 9},
        PrefixCase{"file_0002.tsl", 13, true, u"file_0002.tsl"_s, 13},
        PrefixCase{"abc", 0, true, QString(), 0},
        // UTF-8 characters of three and four bytes.
        PrefixCase{"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.avi\x80", 7, true, u"テスト.avi"_s, 13},
        PrefixCase{"\xF0\x9F\x98\x80xyz", 2, true, u"😀x"_s, 5},
        // Windows-31J, double and single byte, then data.
        PrefixCase{kTestWindows31J + "\x00\x01", 3, true, u"テスト"_s, 6},
        PrefixCase{kHalfWidthWindows31J + "\x90", 3, true, u"ﾃｽﾄ"_s, 3},
        PrefixCase{kTestWindows31J, 2, true, u"テス"_s, 4},
        // The bytes end first.
        PrefixCase{"abc", 4, false, {}, 0}, PrefixCase{"\xE3", 1, false, {}, 0},
        PrefixCase{"ab", 3, false, {}, 0},
        // Too short for UTF-8, but a whole Windows-31J character.
        PrefixCase{"\xE3\x83", 1, true, u"繝"_s, 2}, PrefixCase{"\x83", 1, false, {}, 0},
        PrefixCase{QByteArray(), 1, false, {}, 0}),
    [](const auto& info) {
      return caseName({QString::fromLatin1(info.param.bytes), QString::number(info.param.count)});
    });

TEST(CodepageTest, Windows31JOfJapaneseTextAndRefusalOfWhatItCannotHold) {
  EXPECT_EQ(codepage::encodeWindows31J(u"テスト"_s), std::optional<QByteArray>(kTestWindows31J));
  EXPECT_EQ(codepage::encodeWindows31J(u"copy /b"_s), std::optional<QByteArray>("copy /b"));
  EXPECT_EQ(codepage::encodeWindows31J(u"ﾃｽﾄ"_s), std::optional<QByteArray>(kHalfWidthWindows31J));
  EXPECT_FALSE(codepage::encodeWindows31J(u"a😀"_s).has_value());
  EXPECT_FALSE(codepage::encodeWindows31J(u"한글.avi"_s).has_value());
}

}  // namespace
