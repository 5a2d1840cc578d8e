// The chain reader on names whose bytes read both as UTF-8 and as Windows-31J: chains as Japanese
// Windows writes them and as this program writes them, followed in real folders.
#include "join/chain_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <set>
#include <string>

#include "chain/chain_format.h"
#include "join/chain_joiner.h"
#include "platform/codepage.h"
#include "split/chained_form.h"
#include "split/piece_naming.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using chain::ChainEnd;
using chain::NameCodePage;

// A header's name field as a writer puts it down.
using Encoder = std::function<QByteArray(const QString&)>;
QByteArray inWindows31J(const QString& name) { return *codepage::encodeWindows31J(name); }
QByteArray inUtf8(const QString& name) { return codepage::encode(name); }

// Every piece's data begins with ASCII ("PK", as a zip file does), so that a name field whose
// Windows-31J bytes are valid UTF-8 of fewer characters can take data bytes into a UTF-8
// reading: the two readings are both there for the reader to choose from.
QByteArray pieceData(int n, qsizetype size) {
  return "PK" + patternBytes(size - 2, static_cast<quint32>(n));
}

struct Chain {
  QString first;
  QByteArray data;  // what the pieces hold, in order
  QStringList names;
};

// Writes the chain of `pieces` pieces named `prefix` + number + ".tsl" (names on the disk are the
// file system's, UTF-8) for the source `baseName`, headers written by `encode`. The end piece's
// data begins with `endData`.
Chain writeChain(const TempFolder& folder, const QString& prefix, const QString& baseName,
                 int pieces, const Encoder& encode, const QByteArray& endData = "PK") {
  Chain c;
  auto nameOf = [&](int n) { return naming::pieceFileName(prefix, n, u".tsl"_s); };
  for (int n = 1; n <= pieces; ++n) {
    const bool last = n == pieces;
    const QString field = last ? baseName : nameOf(n + 1);
    const char* magic = last ? chain::kEndMagic : n == 1 ? chain::kFirstMagic : chain::kMiddleMagic;
    const QByteArray data = last ? endData + patternBytes(123, 99) : pieceData(n, 1000);
    folder.write(u"p/"_s + nameOf(n),
                 magic + QByteArray::fromStdString(chain::lengthField(codepage::characterCount(field))) +
                     encode(field) + data);
    c.data += data;
    c.names << nameOf(n);
  }
  c.first = folder.file(u"p/"_s + nameOf(1));
  return c;
}

struct Followed {
  ChainEnd end = ChainEnd::kBroken;
  QString baseName;
  QByteArray data;
  QStringList names;
  std::optional<NameCodePage> codePage;
};

Followed follow(const QString& first, const QSet<QString>& expected = {}) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainReader reader(*files);
  std::set<std::string> names;
  for (const QString& name : expected) names.insert(name.toStdString());
  reader.setExpectedNames(std::move(names));
  Followed f;
  f.end = reader.follow(first.toStdString(), [&](const chain::ChainPiece& piece) {
    f.data += files->readBytes(piece.number, piece.dataBytes);
    f.names << QString::fromStdString(piece.path.substr(piece.path.rfind('/') + 1));
    return chain::ChainReader::AfterTake::kClose;
  });
  f.baseName = QString::fromStdString(reader.state().baseName);
  f.codePage = reader.state().codePage;
  return f;
}

TEST(ChainReader, TakesTheReadingOfANameThatTheFactsSupport) {
  struct Case {
    const char* what;
    QString prefix;
    QString baseName;
    Encoder encode;
    QByteArray endData = "PK";
    bool expectNames = false;  // hand the reader the names a checksum file would list
    std::optional<NameCodePage> codePage;
  };
  const Case cases[] = {
      // "ﾃｽﾃｽ_0002.tsl" also reads as UTF-8 "ýý_0002.tslPK": no such piece stands there.
      {"Windows-31J, half-width katakana pieces: the next piece exists", u"ﾃｽﾃｽ_"_s,
       u"ﾃｽﾃｽ.zip"_s, inWindows31J, "PK", false, NameCodePage::kWindows31J},
      // "テスト" is no UTF-8 at all, so the earlier headers settle the end piece's name.
      {"Windows-31J, full-width pieces: the earlier headers", u"テスト_"_s, u"ﾃｽﾃｽ.zip"_s,
       inWindows31J, "PK", false, NameCodePage::kWindows31J},
      {"Windows-31J, ASCII pieces: the checksum file's names", u"file_"_s, u"ﾃｽﾃｽ.zip"_s,
       inWindows31J, "PK", true, NameCodePage::kWindows31J},
      // The UTF-8 reading would take a control character of the data into the name.
      {"Windows-31J, ASCII pieces: the only safe name", u"file_"_s, u"ﾃｽﾃｽ.zip"_s, inWindows31J,
       "\x01\x02", false, NameCodePage::kWindows31J},
      // This program's own pieces: "café.avi" reads in Windows-31J as "cafﾃｩ.av".
      {"UTF-8, accented pieces: the next piece exists", u"Müller_"_s, u"café.avi"_s, inUtf8, "PK",
       false, NameCodePage::kUtf8},
      {"UTF-8, ASCII pieces: nothing decides, UTF-8 stays", u"file_"_s, u"ýý.zip"_s, inUtf8, "PK",
       false, std::nullopt},
      {"UTF-8, ASCII pieces: the checksum file's names", u"file_"_s, u"ýý.zip"_s, inUtf8, "PK",
       true, NameCodePage::kUtf8},
      {"UTF-8, Japanese pieces", u"動画_"_s, u"ﾃｽﾄ.zip"_s, inUtf8, "PK", false,
       NameCodePage::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const Chain chain = writeChain(folder, c.prefix, c.baseName, 4, c.encode, c.endData);
    QSet<QString> expected;
    if (c.expectNames) {
      expected = QSet<QString>(chain.names.begin(), chain.names.end());
      expected.insert(c.baseName);
    }
    const Followed f = follow(chain.first, expected);
    ASSERT_EQ(f.end, ChainEnd::kComplete);
    EXPECT_EQ(f.baseName, c.baseName);
    EXPECT_EQ(f.names, chain.names);
    EXPECT_EQ(f.data, chain.data);
    EXPECT_EQ(f.codePage, c.codePage);
  }
}

TEST(ChainReader, ExpectedNamesOutweighTheEarlierHeaders) {
  // The pieces' names settle Windows-31J, but a checksum file that lists the UTF-8 reading of
  // the end piece's name is the stronger fact.
  TempFolder folder;
  const Chain chain = writeChain(folder, u"テスト_"_s, u"ﾃｽﾃｽ.zip"_s, 3, inWindows31J);
  QSet<QString> expected(chain.names.begin(), chain.names.end());
  expected.insert(u"ýý.zipPK"_s);
  const Followed f = follow(chain.first, expected);
  ASSERT_EQ(f.end, ChainEnd::kComplete);
  EXPECT_EQ(f.baseName, u"ýý.zipPK"_s);
  EXPECT_EQ(f.data, chain.data.left(2000) + chain.data.mid(2002));
}

TEST(ChainJoiner, RebuildsAWindows31JChainWithAHalfWidthKatakanaNameUnderItsRightName) {
  TempFolder folder;
  const Chain chain = writeChain(folder, u"ﾃｽﾃｽ_"_s, u"ﾃｽﾃｽ.zip"_s, 3, inWindows31J);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainJoiner joiner(*files);
  ASSERT_EQ(joiner.join(chain.first.toStdString()), ChainEnd::kComplete);
  EXPECT_EQ(joiner.rebuiltPath(), folder.file(u"p/ﾃｽﾃｽ.zip"_s).toStdString());
  EXPECT_EQ(readFile(folder.file(u"p/ﾃｽﾃｽ.zip"_s)), chain.data);
  QStringList names = chain.names;
  names << u"ﾃｽﾃｽ.zip"_s;
  names.sort();
  EXPECT_EQ(listFolder(folder.file(u"p"_s)), names);
}

TEST(ChainReader, ReadsThisProgramsOwnChainsBackWhateverTheNamesAndTheDataHold) {
  // Piece names and base names that the writer puts in Windows-31J, in UTF-8 because Windows-31J
  // cannot hold them or its bytes would read as UTF-8, and in both together in one chain; end
  // data that would complete a UTF-8 character, or be one, or be none.
  const QString prefixes[] = {u"file_"_s, u"動画_"_s, u"ﾃｽﾃｽ_"_s, u"Müller_"_s};
  const QString names[] = {u"動画.avi"_s, u"ﾃｽﾄ.zip"_s,   u"ﾃｽﾃｽ.zip"_s,  u"ﾃ"_s,
                           u"café.avi"_s, u"movie.avi"_s, u"動画😀.avi"_s, u"ｱ"_s};
  const QByteArray starts[] = {"PK", "\x80\x80\x80", "\xBD\xBD", "\xFF", "\xC3\xBD"};
  ChainedForm form;
  for (const QString& prefix : prefixes) {
    for (const QString& name : names) {
      for (const QByteArray& start : starts) {
        SCOPED_TRACE((prefix + u" / "_s + name).toStdString() + " / " +
                     start.toHex().toStdString());
        SplitPlan plan;
        plan.pieceBytes = 300;
        plan.pieces = 2;
        plan.fileLength = 2 * 300 + 50;
        plan.prefix = prefix.toStdString();
        plan.extension = (u".tsl"_s).toStdString();
        plan.baseName = name.toStdString();
        const QByteArray source = "PK" + patternBytes(598, 3) + start + patternBytes(45, 4);
        TempFolder folder;
        for (qint64 n = 1; n <= 3; ++n) {
          folder.write(u"p/"_s + QString::fromStdString(plan.pieceName(n)),
                       QByteArray::fromStdString(form.header(plan, n)) +
                           source.mid((n - 1) * 300, plan.bytesOf(n)));
        }
        const Followed f = follow(folder.file(u"p/"_s + QString::fromStdString(plan.pieceName(1))));
        ASSERT_EQ(f.end, ChainEnd::kComplete);
        EXPECT_EQ(f.baseName, name);
        EXPECT_EQ(f.data, source);
      }
    }
  }
}

}  // namespace
