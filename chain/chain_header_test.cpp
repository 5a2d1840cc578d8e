// Tests of the chained piece header reader and the name test, on real files.
#include "chain/chain_header.h"

#include <gtest/gtest.h>

#include "chain/chain_format.h"
#include "platform/codepage.h"
#include "platform/open_file.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using chain::PieceKind;

// Reads the header of the file `bytes` after writing it to a temporary folder.
std::optional<chain::PieceHeader> headerOf(const QByteArray& bytes) {
  // Locals are destroyed in reverse order, so the open file goes first, then the file services it
  // uses, then the folder. The returned header owns its strings and does not depend on them.
  TempFolder folder;
  QString path = folder.write(u"piece.tsl"_s, bytes);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
  return chain::readHeader(*files, file.number(), file.length());
}

// The whole string must match, so "TSBB" is refused even though it begins with a magic; readHeader
// passes exactly the first three bytes.
TEST(ChainHeader, KindsAreTheThreeMagicsExactly) {
  EXPECT_EQ(chain::kindOf("TSB"), PieceKind::kFirst);
  EXPECT_EQ(chain::kindOf("TSL"), PieceKind::kMiddle);
  EXPECT_EQ(chain::kindOf("TSE"), PieceKind::kEnd);
  for (const char* other : {"tsb", "Tsb", "TSX", "TS", "", "TSBB"}) {
    EXPECT_FALSE(chain::kindOf(other).has_value()) << other;
  }
}

// Text without a number, such as "abcd", counts as 0 and is not refused, while -1 fails the range
// check and 12.5 the whole-number check.
TEST(ChainHeader, LengthFieldIsAWholeCountFrom0To9999) {
  struct Case {
    const char16_t* text;
    std::optional<qsizetype> value;
  };
  const Case cases[] = {
      {u"0013", 13}, {u"0000", 0},  {u"9999", 9999}, {u"0249", 249}, {u"0300", 300},
      {u"-001", {}}, {u"12.5", {}}, {u"abcd", 0},    {u"1e9x", {}},  {u"0010", 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain::lengthValue(QString::fromUtf16(c.text).toStdString()), c.value)
        << QString::fromUtf16(c.text).toStdString();
  }
}

// The name ends after 13 characters whatever data follows: 3 bytes of magic, 4 of length and 13 of
// name put the data at byte 20.
TEST(ChainHeader, ReadsTheWorkedExampleHeader) {
  QByteArray data = patternBytes(100);
  std::optional<chain::PieceHeader> h = headerOf("TSB0013file_0002.tsl" + data);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, PieceKind::kFirst);
  EXPECT_EQ(h->lengthText, "0013");
  EXPECT_EQ(h->name, "file_0002.tsl");
  EXPECT_EQ(h->headerBytes, 20);
}

// The Japanese name has 11 characters but takes 23 bytes in UTF-8 and 17 in Windows-31J, so the
// same length field must give headers of 30 and 24 bytes.
TEST(ChainHeader, NamesOfManyByteCharactersEndWhereTheirBytesEnd) {
  // Data that begins with bytes which would continue a name if the reader counted bytes.
  const QByteArray data = "\xE3\x81\x82tail";
  struct Case {
    QByteArray nameBytes;
    QString name;
  };
  const QString japanese = u"動画 ファイル.avi"_s;
  const Case cases[] = {
      {codepage::encode(japanese), japanese},             // UTF-8 as written here
      {*codepage::encodeWindows31J(japanese), japanese},  // from Japanese Windows
      {codepage::encode(u"😀x"_s), u"😀x"_s},               // outside the BMP: one
  };
  for (const Case& c : cases) {
    // The field counts characters, not bytes or UTF-16 units: the emoji is a surrogate pair in the
    // QString but counts once, so that name has a count of 2 and takes 5 bytes.
    QByteArray field =
        QByteArray::fromStdString(chain::lengthField(codepage::characterCount(c.name)));
    std::optional<chain::PieceHeader> h = headerOf("TSE" + field + c.nameBytes + data);
    ASSERT_TRUE(h) << c.name.toStdString();
    EXPECT_EQ(QString::fromStdString(h->name), c.name);
    EXPECT_EQ(h->headerBytes, 7 + c.nameBytes.size());
  }
}

// The name is 300 + 4 = 304 characters, all ASCII, so the header is 311 bytes and the four bytes
// of data stay out of the name.
TEST(ChainHeader, NameFieldsLongerThan248CharactersAreReadWhole) {
  QString name = QString(300, u'n') + u".bin"_s;
  std::optional<chain::PieceHeader> h = headerOf(chain::header(chain::kEndMagic, name) + "data");
  ASSERT_TRUE(h);
  EXPECT_EQ(QString::fromStdString(h->name), name);
  EXPECT_EQ(h->headerBytes, 7 + 304);
}

// The cases stop at different checks in readHeader: fewer than three bytes, fewer than the seven
// fixed bytes, a name field with 5 of its 13 characters, a wrong or lower-case magic, and a
// negative or fractional count.
TEST(ChainHeader, WhatIsNotAHeaderReadsAsNone) {
  const QByteArray cases[] = {
      "",
      "TS",
      "TSB",
      "TSB00",
      "TSB0013file_",  // ends inside the name field
      "XYZ0013file_0002.tsl data",
      "tsb0013file_0002.tsl data",
      "TSB-001x",
      "TSB12.5abcdefghijklmn",
  };
  for (const QByteArray& bytes : cases) {
    EXPECT_FALSE(headerOf(bytes).has_value()) << bytes.toStdString();
  }
}

// Reading and judging a name are separate steps: readHeader accepts a count of 0 and gives an
// empty name, and it is isSafeName that refuses it.
TEST(ChainHeader, AnEmptyNameFieldIsAHeaderButNotASafeName) {
  std::optional<chain::PieceHeader> h = headerOf("TSE0000");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name, "");
  EXPECT_EQ(h->headerBytes, 7);
  EXPECT_FALSE(chain::isSafeName(h->name));
}

TEST(ChainHeader, SafeNamesStayInsideTheFolder) {
  // Near misses that must pass: three dots are an ordinary name, "C" has no colon, and the colon
  // in "1:2" follows a digit and not a drive letter.
  const char16_t* safe[] = {u"file_0002.tsl", u"movie.avi", u"動画.avi", u"...", u".hidden",
                            u"a b",           u"C",         u"1:2",      u"é"};
  for (const char16_t* name : safe) {
    EXPECT_TRUE(chain::isSafeName(QString::fromUtf16(name)))
        << QString::fromUtf16(name).toStdString();
  }
  // Both slashes are refused on every platform, as is a drive letter with a colon even when no
  // slash follows. Control characters include U+007F and U+0085, beyond the ASCII range below the
  // space.
  const char16_t* unsafe[] = {u"",      u".",       u"..",   u"/",     u"\\",      u"/etc",
                              u"a/b",   u"a\\b",    u"../x", u"..\\x", u"C:",      u"c:x.bin",
                              u"Z:\\x", u"a\u0001", u"a\nb", u"\t",    u"a\u007F", u"a\u0085"};
  for (const char16_t* name : unsafe) {
    EXPECT_FALSE(chain::isSafeName(QString::fromUtf16(name)))
        << QString::fromUtf16(name).toStdString();
  }
}

TEST(ChainHeader, ANameThatReadsTwoWaysGivesBothReadings) {
  using chain::NameCodePage;
  // One count goes into the length field and applies to both readings, which may therefore take
  // different numbers of bytes. The two byte counts leave out the seven fixed bytes that the
  // checks add.
  struct Case {
    const char* what;
    QByteArray nameBytes;
    qsizetype count;
    QByteArray data;
    QString name;  // the reading taken first: UTF-8 whenever the bytes are UTF-8
    qsizetype nameBytesTaken;
    NameCodePage codePage;
    std::optional<QString> other;  // the Windows-31J reading, when it differs
    qsizetype otherBytes = 0;
  };
  // Eight bytes for eight characters in Windows-31J. Read as UTF-8, they make only six characters,
  // so the reader goes on into the data for two more: the header is 17 bytes in that reading and
  // 15 in the other.
  const QByteArray katakana = *codepage::encodeWindows31J(u"ﾃｽﾃｽ.zip"_s);
  const Case cases[] = {
      // C3 BD is "ý" in UTF-8: two characters of the data complete the UTF-8 reading.
      {"half-width katakana from Windows", katakana, 8, "PK\x03\x04", u"ýý.zipPK"_s, 10,
       NameCodePage::kUtf8, u"ﾃｽﾃｽ.zip"_s, 8},
      {"accented Latin in UTF-8", codepage::encode(u"café.avi"_s), 8, "data", u"café.avi"_s, 9,
       NameCodePage::kUtf8, u"cafﾃｩ.av"_s, 8},
      // The data is no UTF-8 continuation, so only Windows-31J reads eight characters.
      {"half-width katakana before binary data", katakana, 8, "\xff\xfe", u"ﾃｽﾃｽ.zip"_s, 8,
       NameCodePage::kWindows31J, std::nullopt},
      {"Japanese in Windows-31J", *codepage::encodeWindows31J(u"テスト.zip"_s), 7, "PK",
       u"テスト.zip"_s, 10, NameCodePage::kWindows31J, std::nullopt},
      {"ASCII", "movie.avi", 9, "PK", u"movie.avi"_s, 9, NameCodePage::kUtf8, std::nullopt},
      // E5 8B 95 E7 94 BB would be three valid Windows-31J characters too.
      {"Japanese in UTF-8", codepage::encode(u"動画.avi"_s), 6, "data", u"動画.avi"_s, 10,
       NameCodePage::kUtf8, u"\u870D\u6155\u5224.av"_s, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<chain::PieceHeader> h = headerOf(
        "TSE" + QByteArray::fromStdString(chain::lengthField(c.count)) + c.nameBytes + c.data);
    ASSERT_TRUE(h);
    EXPECT_EQ(QString::fromStdString(h->name), c.name);
    EXPECT_EQ(h->headerBytes, 7 + c.nameBytesTaken);
    EXPECT_EQ(h->codePage, c.codePage);
    ASSERT_EQ(h->otherReading.has_value(), c.other.has_value());
    // There is no second reading to compare or swap when the name is ASCII or was already read as
    // Windows-31J.
    if (!c.other) continue;
    EXPECT_EQ(QString::fromStdString(h->otherReading->name), *c.other);
    EXPECT_EQ(h->otherReading->headerBytes, 7 + c.otherBytes);
    EXPECT_EQ(h->otherReading->codePage, NameCodePage::kWindows31J);

    // The call exchanges the two readings and drops neither, so the UTF-8 name must now stand in
    // otherReading, and the start of the data must move with the name.
    h->takeOtherReading();
    EXPECT_EQ(QString::fromStdString(h->name), *c.other);
    EXPECT_EQ(h->headerBytes, 7 + c.otherBytes);
    EXPECT_EQ(h->codePage, NameCodePage::kWindows31J);
    ASSERT_TRUE(h->otherReading);
    EXPECT_EQ(QString::fromStdString(h->otherReading->name), c.name);
    EXPECT_EQ(h->otherReading->codePage, NameCodePage::kUtf8);
  }
}

}  // namespace
