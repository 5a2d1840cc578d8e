// Checksum files that are not a chain's own, beside it, run through every way of joining as the
// real program (tesselon-cli join, join --out -, verify): a file of the user's, another set's,
// a malformed or a hostile one never makes a sound chain fail, while a damaged piece is still
// named whatever stands beside it; and two sets that share a base name keep a checksum file
// each.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "integrity/checksum_file.h"
#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

QString piece(int n) { return u"file_%1.tsl"_s.arg(n, 4, 10, QChar(u'0')); }

void put(const QString& path, const QByteArray& bytes) {
  QFile::remove(path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A checksum file that lists `names` (the last one the original) with digests that are nobody's.
QByteArray hostileListing(const QStringList& names) {
  std::vector<integrity::ChecksumEntry> entries;
  for (const QString& n : names) {
    entries.push_back({n.toStdString(), *integrity::Digest::fromHex(std::string(64, '7'))});
  }
  return QByteArray::fromStdString(integrity::checksumText(entries));
}

// movie.avi (3,500 bytes) split into 1000-byte pieces file_0001.tsl to file_0004.tsl in
// `folder`/tesselon, and other.avi (as long, other bytes) into `folder`/other/tesselon.
struct Sets {
  TempFolder folder;
  QByteArray movie = patternBytes(3500, 51);
  QString chain;  // ".../tesselon"
  QString other;  // ".../other/tesselon"
};

void split(const TempFolder& folder, const QString& name, const QByteArray& bytes,
           const QStringList& options = {}) {
  folder.write(name, bytes);
  CliRan r = runCli(QStringList{u"split"_s, u"-q"_s, u"-s"_s, u"1"_s} + options +
                    QStringList{u"--"_s, folder.file(name)});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
}

void makeSets(Sets& s, const QStringList& options = {}) {
  split(s.folder, u"movie.avi"_s, s.movie, options);
  split(s.folder, u"other/other.avi"_s, patternBytes(3500, 52));
  s.chain = s.folder.file(u"tesselon"_s);
  s.other = s.folder.file(u"other/tesselon"_s);
}

// Every way of joining takes the chain in `chain` and gives `bytes` back.
void expectJoins(const QString& chain, const QByteArray& bytes) {
  const QString first = chain + u'/' + piece(1);
  CliRan streamed = runCli({u"join"_s, u"-q"_s, u"--out"_s, u"-"_s, first});
  EXPECT_EQ(streamed.status, 0) << "join --out -: " << streamed.err.toStdString();
  EXPECT_TRUE(streamed.out == bytes) << "join --out - gave other bytes";
  CliRan verified = runCli({u"verify"_s, first});
  EXPECT_EQ(verified.status, 0) << "verify: " << verified.err.toStdString();
  TempFolder out;
  CliRan joined = runCli({u"join"_s, u"-q"_s, u"--out"_s, out.path(), first});
  EXPECT_EQ(joined.status, 0) << "join: " << joined.err.toStdString();
  EXPECT_EQ(readFile(out.file(u"movie.avi"_s)), bytes);
}

TEST(ForeignChecksums, ASoundChainJoinsWhateverStandsBesideIt) {
  struct Row {
    const char* what;
    QStringList splitOptions;
    std::function<void(const Sets&)> plant;
  };
  const Row rows[] = {
      {"a text of the user's under the chain's name",
       {},
       [](const Sets& s) { put(s.chain + u"/movie.avi.sha256"_s, "my notes on the movie\n"); }},
      {"another split's checksum file copied over the chain's",
       {},
       [](const Sets& s) {
         QFile::remove(s.chain + u"/movie.avi.sha256"_s);
         QFile::copy(s.other + u"/other.avi.sha256"_s, s.chain + u"/movie.avi.sha256"_s);
       }},
      {"another split's checksum file beside the chain's",
       {},
       [](const Sets& s) {
         QFile::copy(s.other + u"/other.avi.sha256"_s, s.chain + u"/other.avi.sha256"_s);
       }},
      {"the chain's checksum file malformed",
       {},
       [](const Sets& s) {
         QByteArray bytes = readFile(s.chain + u"/movie.avi.sha256"_s);
         bytes[0] = 'x';  // no longer a hex digit
         put(s.chain + u"/movie.avi.sha256"_s, bytes);
       }},
      {"a hostile file naming the chain's pieces with other digests, beside the chain's",
       {},
       [](const Sets& s) {
         put(s.chain + u"/evil.sha256"_s,
             hostileListing({piece(1), piece(2), piece(3), piece(4), u"movie.avi"_s}));
       }},
      {"a hostile file listing the first piece only, and no file of the chain's",
       {u"--no-checksum"_s},
       [](const Sets& s) {
         put(s.chain + u"/evil.sha256"_s, hostileListing({piece(1), u"movie.avi"_s}));
       }},
      {"a hostile file listing the first piece first, then pieces that are not there",
       {u"--no-checksum"_s},
       [](const Sets& s) {
         put(s.chain + u"/evil.sha256"_s,
             hostileListing({piece(1), u"gone_0002.tsl"_s, u"movie.avi"_s}));
       }},
      {"bytes that are no text under a checksum file's name",
       {},
       [](const Sets& s) { put(s.chain + u"/random.sha256"_s, patternBytes(100000, 3)); }},
      {"a folder under a checksum file's name",
       {},
       [](const Sets& s) { QDir().mkpath(s.chain + u"/folder.sha256"_s); }},
      // An earlier set of another source, split with the same names into the folder: its
      // pieces 1 to 4 are replaced, its fifth and sixth stay, and so does its checksum file.
      {"an earlier set's checksum file listing the same piece names",
       {u"--no-checksum"_s},
       [](const Sets& s) {
         QFile::copy(s.other + u"/other.avi.sha256"_s, s.chain + u"/other.avi.sha256"_s);
         put(s.chain + u"/file_0005.tsl"_s, "TSL0013file_0006.tsl" + patternBytes(1000, 9));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sets sets;
    ASSERT_NO_FATAL_FAILURE(makeSets(sets, row.splitOptions));
    ASSERT_NO_FATAL_FAILURE(row.plant(sets));
    expectJoins(sets.chain, sets.movie);
  }
}

TEST(ForeignChecksums, ADamagedPieceIsStillNamedWhateverStandsBesideIt) {
  struct Row {
    const char* what;
    std::function<void(const Sets&)> damage;
    int blamed;  // the piece the message names
  };
  auto flip = [](const QString& path, qint64 offset) {
    QByteArray bytes = readFile(path);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    put(path, bytes);
  };
  const Row rows[] = {
      {"a data byte of a middle piece, a hostile file naming the chain beside",
       [&](const Sets& s) {
         flip(s.chain + u'/' + piece(2), 100);
         put(s.chain + u"/evil.sha256"_s,
             hostileListing({piece(1), piece(2), piece(3), piece(4), u"movie.avi"_s}));
       },
       2},
      // The first piece then names file_0003.tsl: the chain skips a piece.
      {"the first piece's next name, another split's file beside",
       [&](const Sets& s) {
         flip(s.chain + u'/' + piece(1), 15);
         QFile::copy(s.other + u"/other.avi.sha256"_s, s.chain + u"/other.avi.sha256"_s);
       },
       1},
      {"the first piece cut short, a text of the user's beside",
       [&](const Sets& s) {
         QByteArray bytes = readFile(s.chain + u'/' + piece(1));
         bytes.chop(1);
         put(s.chain + u'/' + piece(1), bytes);
         put(s.chain + u"/notes.sha256"_s, "my notes\n");
       },
       1},
      {"the end piece's base name, another split's file beside",
       [&](const Sets& s) {
         flip(s.chain + u'/' + piece(4), 15);
         QFile::copy(s.other + u"/other.avi.sha256"_s, s.chain + u"/other.avi.sha256"_s);
       },
       4},
      {"a data byte of the first piece, a hostile file listing it first",
       [&](const Sets& s) {
         flip(s.chain + u'/' + piece(1), 100);
         put(s.chain + u"/evil.sha256"_s, hostileListing({piece(1), u"movie.avi"_s}));
       },
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sets sets;
    ASSERT_NO_FATAL_FAILURE(makeSets(sets));
    ASSERT_NO_FATAL_FAILURE(row.damage(sets));
    const QString first = sets.chain + u'/' + piece(1);
    const QString blamed = sets.chain + u'/' + piece(row.blamed);
    const FolderSnapshot before = takeSnapshot(sets.folder.path());
    for (const QStringList& way : {QStringList{u"join"_s}, QStringList{u"verify"_s},
                                   QStringList{u"join"_s, u"--out"_s, u"-"_s}}) {
      SCOPED_TRACE(way.join(u' ').toStdString());
      CliRan r = runCli(way + QStringList{first});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.startsWith(u"tesselon-cli: "_s + blamed + u": "_s)) << r.err.toStdString();
      EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(snapshotDifferences(before, takeSnapshot(sets.folder.path()), false), QStringList());
  }
}

// Two files of one base name split into one folder with other prefixes: the second set's
// checksum file goes under a name of its own, which the split prints, and both chains join.
TEST(ForeignChecksums, TwoSetsOfOneBaseNameKeepAChecksumFileEach) {
  TempFolder temp;
  const QByteArray a = patternBytes(3500, 61), b = patternBytes(2500, 62);
  temp.write(u"a/movie.avi"_s, a);
  temp.write(u"b/movie.avi"_s, b);
  const QString out = temp.file(u"out"_s);
  ASSERT_TRUE(QDir().mkpath(out));
  CliRan first = runCli({u"split"_s, u"-s"_s, u"1"_s, u"--prefix"_s, u"a_"_s, u"-o"_s, out,
                         temp.file(u"a/movie.avi"_s)});
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.isEmpty()) << "the usual name goes unsaid";
  CliRan second = runCli({u"split"_s, u"-s"_s, u"1"_s, u"--prefix"_s, u"b_"_s, u"-o"_s, out,
                          temp.file(u"b/movie.avi"_s)});
  ASSERT_EQ(second.status, 0) << second.err.toStdString();
  const QString folder = out + u"/tesselon"_s;
  EXPECT_EQ(QString::fromUtf8(second.out),
            u"チェックサム\t"_s + folder + u"/b_0001.tsl.sha256\n"_s);
  // The first set split once more takes its own file again.
  CliRan again = runCli({u"split"_s, u"-s"_s, u"1"_s, u"--prefix"_s, u"a_"_s, u"-o"_s, out,
                         temp.file(u"a/movie.avi"_s)});
  ASSERT_EQ(again.status, 0) << again.err.toStdString();
  EXPECT_EQ(listFolder(folder).filter(u".sha256"_s),
            QStringList({u"b_0001.tsl.sha256"_s, u"movie.avi.sha256"_s}));

  for (const auto& [prefix, bytes, sums] : {std::tuple{u"a_"_s, a, u"movie.avi.sha256"_s},
                                            std::tuple{u"b_"_s, b, u"b_0001.tsl.sha256"_s}}) {
    SCOPED_TRACE(prefix.toStdString());
    const QString firstPiece = folder + u'/' + prefix + u"0001.tsl"_s;
    CliRan verified = runCli({u"verify"_s, firstPiece});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(verified.out)
                    .contains(u"チェックサム\t一致 ("_s + folder + u'/' + sums + u")"_s))
        << verified.out.toStdString();
    CliRan streamed = runCli({u"join"_s, u"-q"_s, u"--out"_s, u"-"_s, firstPiece});
    EXPECT_EQ(streamed.status, 0) << streamed.err.toStdString();
    EXPECT_TRUE(streamed.out == bytes);
  }
}

}  // namespace
