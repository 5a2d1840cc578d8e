// The code page core against the results pieces were written and read with until now: ICU's
// "windows-31j" table through Qt's converters, which stay the reference here. Every byte, every
// pair of bytes and every code point, then strings of the awkward ones, then a table of names.
#include "platform/codepage_core.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <random>

#include "tests/support/codepage_table.h"

using namespace tesselon;

namespace {

// The reference: what the code page functions gave when ICU did the work.
namespace reference {

QString decodeWindows31J(QByteArrayView bytes) {
  QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
  return decoder(bytes);
}

bool isValidUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  return !decoder.hasError();
}

QString decode(QByteArrayView bytes) {
  if (!isValidUtf8(bytes)) return decodeWindows31J(bytes);
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(bytes);
}

std::optional<QByteArray> encodeWindows31J(const QString& text) {
  QStringEncoder encoder("windows-31j", QStringEncoder::Flag::Stateless);
  QByteArray bytes = encoder(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> encodeWindows31JExactly(const QString& text) {
  std::optional<QByteArray> bytes = encodeWindows31J(text);
  if (!bytes) return std::nullopt;
  QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
  QString back = decoder(*bytes);
  if (decoder.hasError() || back != text) return std::nullopt;
  return bytes;
}

}  // namespace reference

std::span<const std::byte> spanOf(const QByteArray& bytes) {
  return std::as_bytes(std::span<const char>(bytes.constData(), bytes.size()));
}

std::string utf8(const QString& text) { return text.toStdString(); }

// UTF-8 as a QString with every character kept: QString::fromStdString drops a leading U+FEFF.
QString qtText(const std::string& text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> utf8(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  return bytes->toStdString();
}

// A code point as a QString, built by hand: QString::fromUcs4 drops a leading U+FEFF.
QString textOf(char32_t c) {
  QString text;
  if (c >= 0x10000) {
    text += QChar(QChar::highSurrogate(c));
    text += QChar(QChar::lowSurrogate(c));
  } else {
    text += QChar(static_cast<char16_t>(c));
  }
  return text;
}

std::string hexOf(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

std::string codeName(char32_t c) { return "U+" + QString::number(c, 16).toUpper().toStdString(); }

TEST(CodepageCore, EveryByteAndEveryPairOfBytesReadsAsBefore) {
  int differ = 0;
  for (int length = 1; length <= 2; ++length) {
    for (int code = 0; code < (1 << (8 * length)); ++code) {
      QByteArray bytes;
      if (length == 2) bytes += static_cast<char>(code >> 8);
      bytes += static_cast<char>(code & 0xFF);
      const std::string before = utf8(reference::decodeWindows31J(bytes));
      const std::string now = codepage::decodeWindows31J(spanOf(bytes));
      if (now != before && ++differ <= 10) {
        ADD_FAILURE() << hexOf(bytes) << " reads as " << now << ", was " << before;
      }
      // UTF-8 first: the two readings that decode chooses from.
      EXPECT_EQ(codepage::isValidUtf8(spanOf(bytes)), reference::isValidUtf8(bytes))
          << hexOf(bytes);
      EXPECT_EQ(codepage::decode(spanOf(bytes)), utf8(reference::decode(bytes))) << hexOf(bytes);
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(CodepageCore, EveryCodePointIsWrittenAsBefore) {
  int differ = 0;
  int held = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QString text = textOf(c);
    const std::optional<std::string> before = utf8(reference::encodeWindows31J(text));
    const std::optional<std::string> now = codepage::encodeWindows31J(utf8(text));
    const std::optional<std::string> exactBefore = utf8(reference::encodeWindows31JExactly(text));
    const std::optional<std::string> exactNow = codepage::encodeWindows31JExactly(utf8(text));
    if ((now != before || exactNow != exactBefore) && ++differ <= 10) {
      ADD_FAILURE() << codeName(c) << ": " << (now ? "held" : "refused") << " now, "
                    << (before ? "held" : "refused") << " before";
    }
    held += exactNow.has_value();
  }
  EXPECT_EQ(differ, 0);
  // The table is there at all: ASCII, the half-width katakana, the two-byte characters and the
  // user-defined area (U+E000 to U+E757) make more than 9,000.
  EXPECT_GT(held, 9000);
}

// Strings made of the bytes and characters where tables and readers part ways, in random order:
// what one character does to the next (a lead byte before a byte of ASCII, a refusal among
// characters that are held) is the same as before.
TEST(CodepageCore, StringsOfTheAwkwardCasesReadAndWriteAsBefore) {
  const unsigned char bytes[] = {0x00, 0x1A, 0x1C, 0x41, 0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x82,
                                 0x85, 0x87, 0x9F, 0xA0, 0xA1, 0xC3, 0xBD, 0xDF, 0xE0, 0xE3,
                                 0xEB, 0xED, 0xEE, 0xEF, 0xF0, 0xF9, 0xFA, 0xFC, 0xFD, 0xFF};
  const char32_t codes[] = {0x1A,   0x1C,   0x5C,    0x7E,    0x7F,   0x80,   0xA5,   0xAC,
                            0x203E, 0x2014, 0x2015,  0x2016,  0x2225, 0x2212, 0xFF0D, 0x301C,
                            0xFF5E, 0xF86F, 0x2116,  0xFEFF,  0xE000, 0xE757, 0xE758, 0x2170,
                            0x7E8A, 0xFF61, 0xFF9F,  0xF8F0,  0x30C6, 0x3000, 0x41,   0xFFFD,
                            0x9ED1, 0x9AD9, 0x1F600, 0xE0001, 0xAC00, 0x00E9, 0x2252, 0xFFE2};
  std::mt19937 random(932);
  for (int round = 0; round < 20000; ++round) {
    QByteArray raw;
    QString text;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) {
      raw += static_cast<char>(bytes[random() % std::size(bytes)]);
      text += textOf(codes[random() % std::size(codes)]);
    }
    ASSERT_EQ(codepage::decodeWindows31J(spanOf(raw)), utf8(reference::decodeWindows31J(raw)))
        << hexOf(raw);
    ASSERT_EQ(codepage::decode(spanOf(raw)), utf8(reference::decode(raw))) << hexOf(raw);
    ASSERT_EQ(codepage::encodeWindows31J(utf8(text)), utf8(reference::encodeWindows31J(text)))
        << hexOf(text.toUtf8());
    ASSERT_EQ(codepage::encodeWindows31JExactly(utf8(text)),
              utf8(reference::encodeWindows31JExactly(text)))
        << hexOf(text.toUtf8());
  }
}

// The corrections of codepage_core.cpp one by one, so that a system whose table changes under
// them shows which.
TEST(CodepageCore, WhereTheSystemsTablesDifferTheResultsAreTheOldOnes) {
  using codepage::bytesOf;
  // Three control codes trade places.
  EXPECT_EQ(codepage::decodeWindows31J(bytesOf("\x1A\x1C\x7F\x83")), "\x1C\x7F\x1A");
  EXPECT_EQ(codepage::encodeWindows31J("\x1A\x1C\x7F"), std::optional<std::string>("\x7F\x1A\x1C"));
  // Best-fit substitutes of the systems are refused, in the exact form too.
  for (const char* refused : {"\u00A5", "\u203E", "\u301C", "\u2014", "\u2016", "\u2212", "\u00A2",
                              "\u00A3", "\u00AC", "\u0080", "\uF8F0", "a\U000E0001b"}) {
    EXPECT_EQ(codepage::encodeWindows31J(refused), std::nullopt) << refused;
    EXPECT_EQ(codepage::encodeWindows31JExactly(refused), std::nullopt) << refused;
  }
  // What stands in their place is held.
  EXPECT_EQ(
      codepage::encodeWindows31J("\\~\uFF5E\u2015\u2225\uFF0D\uFFE0\uFFE1\uFFE2"),
      std::optional<std::string>("\\~\x81\x60\x81\x5C\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"));
  // ICU's one-way U+F86F: written, but not exactly.
  EXPECT_EQ(codepage::encodeWindows31J("\uF86F"), std::optional<std::string>("\x87\x82"));
  EXPECT_EQ(codepage::encodeWindows31JExactly("\uF86F"), std::nullopt);
  // Bytes that are no character: U+001A, unassigned pairs U+FFFD, a lead byte at the end nothing.
  EXPECT_EQ(codepage::decodeWindows31J(bytesOf("\x80\xA0\xFD\xFE\xFF")), "\x1A\x1A\x1A\x1A\x1A");
  EXPECT_EQ(codepage::decodeWindows31J(bytesOf("\x81\x20\x85\x40\xFC\x4C")), "\x1A \uFFFD\uFFFD");
  EXPECT_EQ(codepage::decodeWindows31J(bytesOf("a\x81")), "a");
  EXPECT_EQ(codepage::decodeWindows31J(bytesOf(std::string_view("\x81\x40\x00", 3))),
            std::string("\u3000\0", 4));
}

// The table of names that the Windows build is held to as well (tests/support/codepage_table.h),
// against the reference and, for the names that show a point, against their bytes.
TEST(CodepageCore, TheTableOfNamesReadsAndWritesAsBefore) {
  for (const std::string& name : codepageNames()) {
    SCOPED_TRACE(name);
    const QString text = qtText(name);
    const std::optional<std::string> windows = codepage::encodeWindows31J(name);
    EXPECT_EQ(windows, utf8(reference::encodeWindows31J(text)));
    EXPECT_EQ(codepage::encodeWindows31JExactly(name),
              utf8(reference::encodeWindows31JExactly(text)));
    EXPECT_EQ(codepage::characterCount(name), text.toUcs4().size());
    EXPECT_EQ(codepage::decode(codepage::bytesOf(name)), name);
    if (!windows) continue;
    const QByteArray bytes = QByteArray::fromStdString(*windows);
    EXPECT_EQ(codepage::decode(spanOf(bytes)), utf8(reference::decode(bytes)));
    // A header's name field followed by data: as many characters as the name has.
    const std::string piece = *windows + "data";
    std::optional<codepage::DecodedPrefix> prefix =
        codepage::decodePrefix(codepage::bytesOf(piece), codepage::characterCount(name));
    ASSERT_TRUE(prefix.has_value());
    if (!reference::isValidUtf8(bytes)) {
      EXPECT_EQ(prefix->text, utf8(reference::decodeWindows31J(bytes)));
      EXPECT_EQ(prefix->byteCount, static_cast<std::int64_t>(windows->size()));
    }
  }
  for (const std::string& raw : codepageNameBytes()) {
    const QByteArray bytes = QByteArray::fromStdString(raw);
    EXPECT_EQ(codepage::decode(codepage::bytesOf(raw)), utf8(reference::decode(bytes)))
        << hexOf(bytes);
  }
  const auto held = [](const char* bytes) { return std::optional<std::string>(bytes); };
  // A second byte of 0x5C, the IBM rows where a character has two codes, the user-defined area.
  EXPECT_EQ(codepage::encodeWindows31J("表示.txt"), held("\x95\x5C\x8E\xA6.txt"));
  EXPECT_EQ(codepage::encodeWindows31J("髙橋.doc"), held("\xFB\xFC\x8B\xB4.doc"));
  EXPECT_EQ(codepage::encodeWindows31J("纊ⅰ￢"), held("\xFA\x5C\xFA\x40\x81\xCA"));
  EXPECT_EQ(codepage::decode(codepage::bytesOf("\xED\x40\xEE\xEF\xEE\xF9")), "纊ⅰ￢");
  EXPECT_EQ(codepage::encodeWindows31J("\uE000\uE001\uE757"), held("\xF0\x40\xF0\x41\xF9\xFC"));
  EXPECT_EQ(codepage::encodeWindows31J("ｱｲｳｴｵ ｶﾞ"), held("\xB1\xB2\xB3\xB4\xB5 \xB6\xDE"));
  EXPECT_EQ(codepage::encodeWindows31JExactly("a～b"), held("a\x81\x60"
                                                            "b"));
  EXPECT_EQ(codepage::encodeWindows31JExactly("a〜b"), std::nullopt);
  // Two readings of one run of bytes: ﾃｽﾃｽ in Windows-31J is the UTF-8 "ýý", which wins.
  const std::optional<codepage::DecodedPrefix> both =
      codepage::decodePrefix(codepage::bytesOf("\xC3\xBD\xC3\xBD.zipdata"), 8);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->text, "ýý.zipda");
  EXPECT_EQ(both->byteCount, 10);
  EXPECT_EQ(codepage::decodeWindows31J(codepage::bytesOf("\xC3\xBD\xC3\xBD.zip")), "ﾃｽﾃｽ.zip");
}

}  // namespace
