// Tests of the rule for the names in a chain's headers, and of the header reader's refusal of
// name fields that no code page reads.
#include "chain/chain_names.h"

#include <gtest/gtest.h>

#include "chain/chain_format.h"
#include "chain/chain_header.h"
#include "platform/open_file.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

TEST(ChainNames, EachRefusedNameGetsItsReason) {
  struct Case {
    QString name;
    QString reasonMentions;  // empty: accepted
  };
  const Case cases[] = {
      {u"movie.avi"_s, {}},
      {u"AC DC - Back In Black.mp3"_s, {}},
      {u"動画 ﾃｽﾄ.avi"_s, {}},
      {u"ab:c.txt"_s, {}},
      {u"TSLTemp.ede.bak"_s, {}},
      {QString(chain::kLongestName, u'a'), {}},
      {u""_s, u"空"_s},
      {u".."_s, u".."_s},
      {u"AC\\DC - Back In Black.mp3"_s, u"区切り"_s},
      {u"a/b"_s, u"区切り"_s},
      {u"C:movie.avi"_s, u"ドライブ"_s},
      {u"line\nbreak.txt"_s, u"U+000A"_s},
      {u"tab\there.txt"_s, u"U+0009"_s},
      {u"del\u007F.txt"_s, u"U+007F"_s},
      {u"next\u0085line.txt"_s, u"U+0085"_s},
      {u"\u00FF\uFFFD.txt"_s, u"U+FFFD"_s},
      {QString(chain::kLongestName + 1, u'a'), u"長すぎ"_s},
      {u"TSLTemp.ede"_s, u"一時ファイル"_s},
      {u"tsltemp.EDE"_s, u"一時ファイル"_s},
      {u"T\u017FLTemp.ede"_s, u"一時ファイル"_s},  // the long s folds to "s"
      {u"TSLTemp.ed"_s, {}},
      {u"😀.txt"_s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(chain::shownName(c.name).left(80).toStdString());
    const std::optional<QString> reason = chain::nameRefusal(c.name);
    EXPECT_EQ(chain::isSafeName(c.name), !reason);
    if (c.reasonMentions.isEmpty()) {
      EXPECT_FALSE(reason) << reason->toStdString();
    } else {
      ASSERT_TRUE(reason);
      EXPECT_TRUE(reason->contains(c.reasonMentions)) << reason->toStdString();
    }
  }
}

TEST(ChainNames, AShownNameKeepsItsLineBreaksVisible) {
  EXPECT_EQ(chain::shownName(u"a\nb\tc\u0085d\uFFFDe"_s),
            u"a<U+000A>b<U+0009>c<U+0085>d<U+FFFD>e"_s);
  EXPECT_EQ(chain::shownName(u"動画.avi"_s), u"動画.avi"_s);
}

TEST(ChainNames, BytesThatAreNotUtf8AreRefusedAndShownAsReplaced) {
  for (const std::string name : {"a\xFF.txt", "\xC3", "a\xED\xA0\x80" "b", "\xC0\xAF"}) {
    SCOPED_TRACE(chain::shownName(name));
    const std::optional<std::string> reason = chain::nameRefusal(name);
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("U+FFFD"), std::string::npos) << *reason;
    EXPECT_FALSE(chain::isSafeName(name));
  }
  EXPECT_EQ(chain::shownName(std::string("a\xFF\nb")), "a<U+FFFD><U+000A>b");
  EXPECT_EQ(chain::shownName(std::string("\xF0\x9F\x98\x80\xC2\x85")), "\xF0\x9F\x98\x80<U+0085>");
  EXPECT_FALSE(chain::nameRefusal(std::string("\xE5\x8B\x95\xE7\x94\xBB.avi")));
}

// A name field whose bytes are valid in neither code page names nothing: the header is refused
// rather than read as a name of replacement characters.
TEST(ChainNames, ANameFieldNoCodePageReadsIsNoHeader) {
  struct Case {
    const char* what;
    QByteArray nameBytes;
    qsizetype count;
    bool header;
  };
  const Case cases[] = {
      {"UTF-8", "\xC3\xA9.avi", 5, true},
      {"Windows-31J", "\x93\xAE\x89\xE6.avi", 6, true},
      // 0x80 and 0xA0 are no Windows-31J character, and no UTF-8 sequence begins with them.
      {"a stray byte", "\x80.avi", 5, false},
      {"two stray bytes", "a\xA0\xFD.avi", 7, false},
      // A lead byte of Windows-31J followed by a byte that cannot trail it.
      {"a broken pair", "\x81\x7F.avi", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const QByteArray bytes =
        "TSE" + QByteArray::fromStdString(chain::lengthField(c.count)) + c.nameBytes + "data";
    const QString path = folder.write(u"piece.tsl"_s, bytes);
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    OpenFile file = OpenFile::open(*files, path, OpenMode::kBinaryRead);
    std::optional<chain::PieceHeader> header =
        chain::readHeader(*files, file.number(), file.length());
    EXPECT_EQ(header.has_value(), c.header);
    if (header) {
      EXPECT_EQ(header->name.find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
}

}  // namespace
