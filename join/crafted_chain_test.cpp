// Tests of the chain joiner on crafted chains: missing, broken, unsafe and cyclic chains, and
// what stands in the folder before the join.
#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <functional>
#include <map>
#include <optional>

#include "chain/chain_format.h"
#include "join/chain_joiner.h"
#include "platform/codepage.h"
#include "platform/failure.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using chain::ChainEnd;

const QString kTemp = u"TSLTemp.ede"_s;
const QByteArray d1 = patternBytes(100, 1);
const QByteArray d2 = patternBytes(100, 2);
const QByteArray d3 = patternBytes(37, 3);

QByteArray piece(const char* magic, const QString& name, const QByteArray& data) {
  return chain::header(magic, name) + data;
}

// A piece whose name field is given as raw bytes, `count` characters long.
QByteArray rawPiece(const char* magic, qsizetype count, const QByteArray& nameBytes,
                    const QByteArray& data) {
  return magic + QByteArray::fromStdString(chain::lengthField(count)) + nameBytes + data;
}

// Where a crafted chain lives: the pieces in `pieces`, below a folder `root` that stands for
// everything outside the pieces' folder.
struct Place {
  QString root;
  QString pieces;
  QString path(const QString& name) const { return pieces + u"/"_s + name; }
  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // a.tsl -> b.tsl -> c.tsl (end piece, movie.avi)
  void writeChain() const {
    write(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, d1));
    write(u"b.tsl"_s, piece(chain::kMiddleMagic, u"c.tsl"_s, d2));
    write(u"c.tsl"_s, piece(chain::kEndMagic, u"movie.avi"_s, d3));
  }
};

struct Crafted {
  const char* what;
  std::function<void(const Place&)> make;  // writes the chain; the first piece is a.tsl
  ChainEnd end;
  QString stopAt;                    // the piece the chain stops at (complete: the end piece)
  std::optional<QByteArray> result{};  // the rebuilt file of a complete chain
  QString rebuiltName = u"movie.avi"_s;
};

// Makes the sound chain, then writes `name` anew with `bytes`.
std::function<void(const Place&)> chainWith(const QString& name, const QByteArray& bytes) {
  return [=](const Place& p) {
    p.writeChain();
    p.write(name, bytes);
  };
}

std::map<QString, QByteArray> contentOf(const QString& folder) {
  std::map<QString, QByteArray> all;
  QDir dir(folder);
  for (const QFileInfo& info :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    all[info.fileName()] = info.isSymLink() ? u"-> "_s.toUtf8() + info.symLinkTarget().toUtf8()
                           : info.isDir()   ? QByteArray("folder")
                                            : readFile(info.filePath());
  }
  return all;
}

// The bytes of the files in `folder`, in all.
qint64 bytesIn(const QString& folder) {
  qint64 all = 0;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
    all += info.size();
  }
  return all;
}

void runCase(const Crafted& c) {
  SCOPED_TRACE(c.what);
  TempFolder folder;
  Place place{folder.path(), folder.path() + u"/p"_s};
  ASSERT_TRUE(QDir().mkpath(place.pieces));
  folder.write(u"outside.tsl"_s, piece(chain::kEndMagic, u"escaped.bin"_s, "outside data"));
  c.make(place);
  std::map<QString, QByteArray> outsideBefore = contentOf(place.root);
  std::map<QString, QByteArray> piecesBefore = contentOf(place.pieces);

  // A join never writes more than the pieces hold, so the disk is made to take no more: a join
  // that went round a cycle fails here at once instead of filling the disk.
  FaultFileServices files;
  files.fillDiskAfter(bytesIn(place.pieces));
  chain::ChainJoiner joiner(files);
  try {
    ASSERT_EQ(joiner.join(place.path(u"a.tsl"_s).toStdString()), c.end);
  } catch (const RuntimeFailure& failure) {
    FAIL() << "the join wrote more than the pieces hold, or failed: "
           << failure.message();
  }
  EXPECT_EQ(QString::fromStdString(joiner.state().piecePath), place.path(c.stopAt));

  std::map<QString, QByteArray> after = contentOf(place.pieces);
  if (c.end == ChainEnd::kComplete) {
    EXPECT_EQ(QString::fromStdString(joiner.rebuiltPath()), place.path(c.rebuiltName));
    EXPECT_EQ(after[c.rebuiltName], *c.result);
    after.erase(c.rebuiltName);
  }
  // A chain that is not whole is refused before anything is written, and a file under the older
  // joiners' temporary name is never touched: nothing proves that the program made it.
  EXPECT_EQ(after, piecesBefore) << "the pieces' folder changed";
  EXPECT_EQ(contentOf(place.root), outsideBefore) << "something changed outside the folder";
  EXPECT_FALSE(QFile::exists(place.root + u"/escaped.bin"_s));
}

TEST(CraftedChain, EndsAsTheChainSays) {
  const QByteArray all = d1 + d2 + d3;
  const Crafted cases[] = {
      {"a sound chain", [](const Place& p) { p.writeChain(); }, ChainEnd::kComplete, u"c.tsl"_s,
       all},
      {"missing middle piece",
       [](const Place& p) {
         p.writeChain();
         QFile::remove(p.path(u"b.tsl"_s));
       },
       ChainEnd::kMissing, u"b.tsl"_s},
      {"wrong magic in the middle", chainWith(u"b.tsl"_s, "XYZ0005c.tsl" + d2), ChainEnd::kBroken,
       u"b.tsl"_s},
      {"a middle piece in other letter case", chainWith(u"b.tsl"_s, "tsl0005c.tsl" + d2),
       ChainEnd::kBroken, u"b.tsl"_s},
      {"\"TSB\" in the middle is joined like a middle piece",
       chainWith(u"b.tsl"_s, piece(chain::kFirstMagic, u"c.tsl"_s, d2)), ChainEnd::kComplete,
       u"c.tsl"_s, all},
      {"a longer middle piece is broken: it was not cut with the first",
       chainWith(u"b.tsl"_s, piece(chain::kMiddleMagic, u"c.tsl"_s, d2 + "EXTRA")),
       ChainEnd::kBroken, u"b.tsl"_s},
      {"a first piece cut short leaves the later pieces longer: broken",
       chainWith(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, d1.left(60))), ChainEnd::kBroken,
       u"b.tsl"_s},
      {"an end piece holding more than one piece's data is broken",
       chainWith(u"c.tsl"_s, piece(chain::kEndMagic, u"movie.avi"_s, d1 + "X")), ChainEnd::kBroken,
       u"c.tsl"_s},
      {"a shorter middle piece is broken, never filled up",
       chainWith(u"b.tsl"_s, piece(chain::kMiddleMagic, u"c.tsl"_s, d2.left(99))),
       ChainEnd::kBroken, u"b.tsl"_s},
      {"a middle piece that ends inside its header", chainWith(u"b.tsl"_s, "TSL00"),
       ChainEnd::kBroken, u"b.tsl"_s},
      {"a middle header longer than the first one: the data is read after each own header",
       [](const Place& p) {
         p.writeChain();
         p.write(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, d1));
         p.write(u"b.tsl"_s, piece(chain::kMiddleMagic, u"c_with_a_longer_name.tsl"_s, d2));
         p.write(u"c_with_a_longer_name.tsl"_s, piece(chain::kEndMagic, u"movie.avi"_s, d3));
         QFile::remove(p.path(u"c.tsl"_s));
       },
       ChainEnd::kComplete, u"c_with_a_longer_name.tsl"_s, all},
      {"an end piece without data",
       chainWith(u"c.tsl"_s, piece(chain::kEndMagic, u"movie.avi"_s, {})), ChainEnd::kComplete,
       u"c.tsl"_s, d1 + d2},
      {"a chain that leads back to its first piece",
       chainWith(u"c.tsl"_s, piece(chain::kMiddleMagic, u"a.tsl"_s, d3 + d3 + d3)),
       ChainEnd::kBroken, u"c.tsl"_s},
      {"a chain that leads back to a middle piece",
       chainWith(u"c.tsl"_s, piece(chain::kMiddleMagic, u"b.tsl"_s, d3 + d3 + d3)),
       ChainEnd::kBroken, u"c.tsl"_s},
      {"a first piece that names itself",
       [](const Place& p) { p.write(u"a.tsl"_s, piece(chain::kFirstMagic, u"a.tsl"_s, d1)); },
       ChainEnd::kBroken, u"a.tsl"_s},
      {"a piece that names the temporary file",
       chainWith(u"b.tsl"_s, piece(chain::kMiddleMagic, kTemp, d2)), ChainEnd::kBroken, u"b.tsl"_s},
      {"an end piece that gives the temporary file's name to the rebuilt file",
       chainWith(u"c.tsl"_s, piece(chain::kEndMagic, kTemp, d3)), ChainEnd::kBroken, u"c.tsl"_s},
      {"an end piece that gives the temporary file's name in other letters",
       chainWith(u"c.tsl"_s, piece(chain::kEndMagic, u"tslTEMP.EDE"_s, d3)), ChainEnd::kBroken,
       u"c.tsl"_s},
      {"a piece that names the temporary file in other letters",
       [](const Place& p) {
         p.writeChain();
         p.write(u"b.tsl"_s, piece(chain::kMiddleMagic, u"tsltemp.ede"_s, d2));
         p.write(u"tsltemp.ede"_s, piece(chain::kEndMagic, u"movie.avi"_s, d3));
       },
       ChainEnd::kBroken, u"b.tsl"_s},
      {"a piece that is a link to the temporary file",
       [](const Place& p) {
         p.writeChain();
         QFile::remove(p.path(u"b.tsl"_s));
         ASSERT_TRUE(QFile::link(kTemp, p.path(u"b.tsl"_s)));
       },
       ChainEnd::kBroken, u"b.tsl"_s},
      {"a first piece without \"TSB\"",
       chainWith(u"a.tsl"_s, piece(chain::kMiddleMagic, u"b.tsl"_s, d1)), ChainEnd::kBroken,
       u"a.tsl"_s},
      {"a first piece without data",
       chainWith(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, {})), ChainEnd::kBroken,
       u"a.tsl"_s},
      {"a missing first piece", [](const Place&) {}, ChainEnd::kMissing, u"a.tsl"_s},
      {"a file under the older joiners' temporary name stays as it is",
       chainWith(kTemp, "left over from an earlier join"), ChainEnd::kComplete, u"c.tsl"_s, all},
      {"a link under the older joiners' temporary name is neither followed nor deleted",
       [](const Place& p) {
         p.writeChain();
         ASSERT_TRUE(QFile::link(p.root + u"/outside.tsl"_s, p.path(kTemp)));
       },
       ChainEnd::kComplete, u"c.tsl"_s, all},
      {"the rebuilt file's name is taken",
       [](const Place& p) {
         p.writeChain();
         p.write(u"movie.avi.tsl"_s, "x");  // a neighbour of the name does not count
         QFile f(p.path(u"movie.avi"_s));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("the user's own movie.avi");
       },
       ChainEnd::kComplete, u"c.tsl"_s, all, u"movie.aviTSL.bak"_s},
      {"an end name of 250 characters is taken whole",
       chainWith(u"c.tsl"_s, piece(chain::kEndMagic, QString(246, u'n') + u".avi"_s, d3)),
       ChainEnd::kComplete, u"c.tsl"_s, all, QString(246, u'n') + u".avi"_s},
      {"names from Japanese Windows (Windows-31J)",
       [](const Place& p) {
         const QString middle = u"分割_0002.tsl"_s;
         const QString base = u"動画ファイル.avi"_s;
         p.write(u"a.tsl"_s,
                 rawPiece("TSB", middle.size(), *codepage::encodeWindows31J(middle), d1));
         p.write(middle, piece(chain::kMiddleMagic, u"c.tsl"_s, d2));
         p.write(u"c.tsl"_s, rawPiece("TSE", base.size(), *codepage::encodeWindows31J(base), d3));
       },
       ChainEnd::kComplete, u"c.tsl"_s, all, u"動画ファイル.avi"_s},
  };
  for (const Crafted& c : cases) runCase(c);
}

TEST(CraftedChain, UnsafeNameFieldsStopTheChainAtTheirPiece) {
  // Each name as the next piece's name (in b.tsl) and as the end piece's base name (in c.tsl).
  const QString unsafe[] = {
      QString(),
      u"/"_s,
      u"\\"_s,
      u"."_s,
      u".."_s,
      u"../outside.tsl"_s,
      u"..\\outside.tsl"_s,
      u"sub/c.tsl"_s,
      u"C:c.tsl"_s,
      u"c\n.tsl"_s,
      u"c\u0001.tsl"_s,
      u"c\u007F.tsl"_s,
      u"../escaped.bin"_s,
  };
  for (const QString& name : unsafe) {
    SCOPED_TRACE(name.toStdString());
    runCase({"unsafe next piece",
             [name](const Place& p) {
               p.writeChain();
               p.write(u"b.tsl"_s, piece(chain::kMiddleMagic, name, d2));
             },
             ChainEnd::kBroken, u"b.tsl"_s});
    runCase({"unsafe base name",
             [name](const Place& p) {
               p.writeChain();
               p.write(u"c.tsl"_s, piece(chain::kEndMagic, name, d3));
             },
             ChainEnd::kBroken, u"c.tsl"_s});
  }
  // A full path to a real piece outside the folder is refused too.
  runCase({"an absolute next piece",
           [](const Place& p) {
             p.writeChain();
             p.write(u"b.tsl"_s, piece(chain::kMiddleMagic, p.root + u"/outside.tsl"_s, d2));
           },
           ChainEnd::kBroken, u"b.tsl"_s});
}

TEST(CraftedChain, NamesThatOnlyWindowsRefusesAreFollowedOnLinux) {
  // Linux holds each of them as a plain file (Windows refuses them or takes them for a device;
  // a letter and a colon at the start stay refused everywhere, as a drive):
  // a chain written here with such a name is joined here.
  const QByteArray all = d1 + d2 + d3;
  for (const QString& name : {u"CON"_s, u"nul.tsl"_s, u"COM1.tsl"_s, u"c.tsl:stream"_s, u"c.tsl."_s,
                              u"c.tsl "_s, u"what?.tsl"_s, u"a|b<c>.tsl"_s}) {
    SCOPED_TRACE(name.toStdString());
    runCase({"as the next piece",
             [name](const Place& p) {
               p.write(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, d1));
               p.write(u"b.tsl"_s, piece(chain::kMiddleMagic, name, d2));
               p.write(name, piece(chain::kEndMagic, u"movie.avi"_s, d3));
             },
             ChainEnd::kComplete, name, all});
    runCase({"as the base name",
             [name](const Place& p) {
               p.writeChain();
               p.write(u"c.tsl"_s, piece(chain::kEndMagic, name, d3));
             },
             ChainEnd::kComplete, u"c.tsl"_s, all, name});
  }
}

TEST(CraftedChain, NameFieldsAreReadCharacterByCharacterWhateverEachTakes) {
  // The end piece's header as the length field counts its name, then data; the data must begin
  // right after the name's last byte, however many bytes each character took.
  struct Name {
    const char* what;
    QString name;
    QByteArray header;
  };
  const QByteArray data = "data after the name";
  const Name names[] = {
      // 髙 is FB FC: a lead byte from the extension kanji rows.
      {"Windows-31J with lead bytes F0 to FC", u"髙橋.txt"_s,
       rawPiece("TSE", 6, "\xFB\xFC\x8B\xB4.txt", {})},
      // C3 BD and C4 2E look like UTF-8 sequences; the second is no valid one.
      {"Windows-31J half-width katakana, not valid UTF-8", u"ﾃｽﾄ.txt"_s,
       rawPiece("TSE", 7, "\xC3\xBD\xC4.txt", {})},
      // 𠮷 takes four bytes in UTF-8 and the others three: ten bytes for three characters.
      {"UTF-8 beyond the Basic Multilingual Plane, as the program writes it", u"𠮷野家"_s,
       chain::header(chain::kEndMagic, u"𠮷野家"_s)},
  };
  for (const Name& n : names) {
    runCase({n.what,
             [&](const Place& p) {
               p.writeChain();
               p.write(u"c.tsl"_s, n.header + data);
             },
             ChainEnd::kComplete, u"c.tsl"_s, d1 + d2 + data, n.name});
  }
}

TEST(CraftedChain, BothNamesTakenFailsAndLeavesNothingBehind) {
  TempFolder folder;
  Place place{folder.path(), folder.path()};
  place.writeChain();
  place.write(u"movie.avi"_s, "first");
  place.write(u"movie.aviTSL.bak"_s, "second");
  const std::map<QString, QByteArray> before = contentOf(place.pieces);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainJoiner joiner(*files);
  try {
    joiner.join(place.path(u"a.tsl"_s).toStdString());
    ADD_FAILURE() << "joined over two taken names";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), place.path(u"movie.aviTSL.bak"_s));
    EXPECT_EQ(failure.kind(), FailureKind::kExists);
  }
  EXPECT_EQ(contentOf(place.pieces), before) << "the pieces, both files, and nothing else";
  EXPECT_EQ(joiner.rebuiltName(), "movie.aviTSL.bak");
  EXPECT_TRUE(joiner.rebuiltPath().empty());
  // Nothing is left open: every number is free again.
  EXPECT_EQ(files->freeNumber(), 1);
}

TEST(CraftedChain, AFirstPieceNamedLikeTheTemporaryFileIsNeverDeleted) {
  TempFolder folder;
  Place place{folder.path(), folder.path()};
  place.writeChain();
  const QByteArray first = readFile(place.path(u"a.tsl"_s));
  place.write(kTemp, first);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainJoiner joiner(*files);
  EXPECT_EQ(joiner.join(place.path(kTemp).toStdString()), ChainEnd::kBroken);
  EXPECT_EQ(readFile(place.path(kTemp)), first);
  EXPECT_FALSE(QFile::exists(place.path(u"movie.avi"_s)));
}

}  // namespace
