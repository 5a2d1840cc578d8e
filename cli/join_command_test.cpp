// Tests of tesselon-cli join and verify, run as the real program on real chains.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "integrity/checksum_file.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

struct Cli {
  int status;
  QString out;
  QString err;
};

Cli cli(const QStringList& arguments, const QString& workingFolder = {}) {
  QByteArray out, err;
  int status = runProgram(kCli, arguments, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// A chain of 450,000 bytes in 200 KB pieces (three pieces) in `folder`/tesselon, made by the
// program's own split.
QByteArray splitWorkedExample(const TempFolder& folder) {
  QByteArray bytes = patternBytes(450000, 31);
  folder.write(u"movie.avi"_s, bytes);
  Cli split = cli({u"split"_s, folder.file(u"movie.avi"_s)});
  EXPECT_EQ(split.status, 0) << split.err.toStdString();
  return bytes;
}

TEST(CliJoin, RebuildsThePiecesAndPrintsThePath) {
  TempFolder folder;
  const QByteArray bytes = splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);

  Cli first = cli({u"join"_s, u"tesselon/file_0001.tsl"_s}, folder.path());  // a relative path
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_EQ(first.out.toStdString(), (out + u"movie.avi\n"_s).toStdString());
  EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);

  // A second join finds the same bytes there already: it says so and makes no copy.
  Cli again = cli({u"join"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(again.status, 0) << again.err.toStdString();
  EXPECT_EQ(again.out.toStdString(), (out + u"movie.avi\n"_s).toStdString());
  EXPECT_EQ(again.err,
            u"tesselon-cli: "_s + out +
                u"movie.avi: 同じ内容のファイルがすでにあるため、作りませんでした。\n"_s);
  EXPECT_FALSE(QFile::exists(out + u"movie.aviTSL.bak"_s));

  // A different file under the name is kept, and the rebuilt one takes the "TSL.bak" name.
  const QByteArray other = patternBytes(450000, 99);
  ASSERT_TRUE(QFile::remove(out + u"movie.avi"_s));
  folder.write(u"tesselon/movie.avi"_s, other);
  Cli second = cli({u"join"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(second.status, 0) << second.err.toStdString();
  EXPECT_EQ(second.out.toStdString(), (out + u"movie.aviTSL.bak\n"_s).toStdString());
  EXPECT_EQ(readFile(out + u"movie.aviTSL.bak"_s), bytes);
  EXPECT_EQ(readFile(out + u"movie.avi"_s), other);

  Cli third = cli({u"join"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(third.status, 1);
  EXPECT_TRUE(third.err.startsWith(u"tesselon-cli: "_s + out)) << third.err.toStdString();
  EXPECT_TRUE(third.err.endsWith(u'\n'));
  EXPECT_TRUE(third.out.isEmpty());
  EXPECT_EQ(listFolder(out),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s, u"movie.avi"_s,
                         u"movie.avi.sha256"_s, u"movie.aviTSL.bak"_s}))
      << "a failed join leaves nothing behind";
}

// With the checksum file left behind, a damaged piece still joins, as nothing can tell it: the
// join and the stream say so, and where the checksum file was looked for. With its checksum file
// or its recovery files beside it, the chain is proven and nothing is said; --quiet says nothing.
TEST(CliJoin, AJoinThatNothingCouldCheckSaysSo) {
  TempFolder folder;
  splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s), first = out + u"file_0001.tsl"_s;
  const QString warning = u"tesselon-cli: "_s + first +
                          u": データが正しいかどうかを確かめられませんでした。"_s + out +
                          u" に、この分割ファイルのチェックサムファイル (*.sha256) も"_s;
  TempFolder into;
  const Cli checked = cli({u"join"_s, u"--out"_s, into.path(), first});
  EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
  EXPECT_TRUE(checked.err.isEmpty()) << checked.err.toStdString();
  ASSERT_TRUE(QFile::remove(out + u"movie.avi.sha256"_s));
  for (const QStringList& how :
       {QStringList{u"--out"_s, into.path()}, QStringList{u"--out"_s, u"-"_s}}) {
    SCOPED_TRACE(how.join(u' ').toStdString());
    QFile::remove(into.file(u"movie.avi"_s));
    const Cli unchecked = cli(QStringList{u"join"_s} + how + QStringList{first});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err.toStdString();
    EXPECT_TRUE(unchecked.err.startsWith(warning)) << unchecked.err.toStdString();
    QFile::remove(into.file(u"movie.avi"_s));
    const Cli quiet = cli(QStringList{u"join"_s, u"-q"_s} + how + QStringList{first});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
  }
  // Recovery files prove the pieces in the checksum file's place.
  QFile::remove(into.file(u"movie.avi"_s));
  TempFolder again;
  again.write(u"movie.avi"_s, patternBytes(450000, 31));
  ASSERT_EQ(cli({u"split"_s, u"--recovery"_s, u"1"_s, again.file(u"movie.avi"_s)}).status, 0);
  ASSERT_TRUE(QFile::remove(again.file(u"tesselon/movie.avi.sha256"_s)));
  const Cli proven =
      cli({u"join"_s, u"--out"_s, into.path(), again.file(u"tesselon/file_0001.tsl"_s)});
  EXPECT_EQ(proven.status, 0) << proven.err.toStdString();
  EXPECT_TRUE(proven.err.isEmpty()) << proven.err.toStdString();
}

// A self-restoring set is rebuilt and checked like a chain, named by its checksum file, either
// restore script or its first piece, through join, the stream and verify; a damaged piece
// fails naming it, and a checksum file naming a file outside the folder is refused.
TEST(CliJoin, ASelfRestoringSetJoinsFromItsChecksumFileScriptsOrFirstPiece) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(450000, 32);
  folder.write(u"movie.avi"_s, bytes);
  ASSERT_EQ(cli({u"split"_s, u"--self-restoring"_s, folder.file(u"movie.avi"_s)}).status, 0);
  const QString out = folder.file(u"tesselon/"_s);
  for (const QString& entry :
       {u"movie.avi.sha256"_s, u"movie.avi.sh"_s, u"movie.avi.bat"_s, u"file_0001.tsl"_s}) {
    SCOPED_TRACE(entry.toStdString());
    TempFolder into;
    const Cli join = cli({u"join"_s, u"--out"_s, into.path(), out + entry});
    ASSERT_EQ(join.status, 0) << join.err.toStdString();
    EXPECT_EQ(join.out, into.path() + u"/movie.avi\n"_s);
    EXPECT_EQ(readFile(into.file(u"movie.avi"_s)), bytes);
    QByteArray streamed;
    EXPECT_EQ(runProgram(kCli, {u"join"_s, u"--out"_s, u"-"_s, out + entry}, &streamed, nullptr),
              0);
    EXPECT_TRUE(streamed == bytes);
    const Cli verify = cli({u"verify"_s, out + entry});
    EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
    EXPECT_TRUE(verify.out.contains(u"チェックサム\t一致 ("_s + out + u"movie.avi.sha256)"_s))
        << verify.out.toStdString();
  }
  // A later piece is no entry: it is not listed first.
  EXPECT_EQ(cli({u"join"_s, out + u"file_0002.tsl"_s}).status, 1);

  QByteArray piece = readFile(out + u"file_0002.tsl"_s);
  piece[1000] = static_cast<char>(piece[1000] ^ 1);
  ASSERT_TRUE(QFile::remove(out + u"file_0002.tsl"_s));
  folder.write(u"tesselon/file_0002.tsl"_s, piece);
  TempFolder into;
  const Cli damaged = cli({u"join"_s, u"--out"_s, into.path(), out + u"movie.avi.sh"_s});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(damaged.err.startsWith(u"tesselon-cli: "_s + out + u"file_0002.tsl: "_s))
      << damaged.err.toStdString();
  EXPECT_EQ(listFolder(into.path()), QStringList());

  // Names in a checksum file are outside input.
  folder.write(u"tesselon/evil.sha256"_s,
               QByteArray(64, 'a') + "  file_0001.tsl\n" + QByteArray(64, 'b') + "  ../escape\n");
  const Cli evil = cli({u"join"_s, u"--out"_s, into.path(), out + u"evil.sha256"_s});
  EXPECT_EQ(evil.status, 1);
  EXPECT_TRUE(evil.err.contains(u"使えない名前"_s)) << evil.err.toStdString();
  EXPECT_EQ(listFolder(into.path()), QStringList());
  EXPECT_FALSE(QFile::exists(folder.file(u"escape"_s)));
  // ... and does not stand in the way of the set's own: the first piece's digest picks that.
  piece[1000] = static_cast<char>(piece[1000] ^ 1);
  ASSERT_TRUE(QFile::remove(out + u"file_0002.tsl"_s));
  folder.write(u"tesselon/file_0002.tsl"_s, piece);
  const Cli sound = cli({u"join"_s, u"--out"_s, into.path(), out + u"file_0001.tsl"_s});
  EXPECT_EQ(sound.status, 0) << sound.err.toStdString();
  EXPECT_EQ(readFile(into.file(u"movie.avi"_s)), bytes);
}

// Pieces carried in several places: the later pieces, the checksum file and the recovery files
// are looked for in each further folder or file named, in order, and read from there.
TEST(CliJoin, LaterPiecesAreFoundInTheFurtherPlacesNamed) {
  TempFolder folder, a, b, into;
  const QByteArray bytes = splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s), first = out + u"file_0001.tsl"_s;
  ASSERT_TRUE(QFile::rename(out + u"file_0002.tsl"_s, a.file(u"file_0002.tsl"_s)));
  ASSERT_TRUE(QFile::rename(out + u"file_0003.tsl"_s, b.file(u"file_0003.tsl"_s)));
  ASSERT_TRUE(QFile::rename(out + u"movie.avi.sha256"_s, b.file(u"movie.avi.sha256"_s)));
  const Cli alone = cli({u"join"_s, u"--out"_s, into.path(), first});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(alone.err.contains(u"file_0002.tsl: 見つかりません"_s)) << alone.err.toStdString();

  // A folder, and a file named by itself.
  const Cli join = cli({u"join"_s, u"-v"_s, u"--out"_s, into.path(), first, a.path(),
                        b.file(u"file_0003.tsl"_s), b.path()});
  ASSERT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(readFile(into.file(u"movie.avi"_s)), bytes);
  EXPECT_TRUE(join.out.contains(a.file(u"file_0002.tsl"_s) + u"\t200000\n"_s))
      << join.out.toStdString();
  EXPECT_TRUE(join.err.isEmpty()) << join.err.toStdString();  // checked: no warning
  QByteArray streamed;
  EXPECT_EQ(runProgram(kCli, {u"join"_s, u"--out"_s, u"-"_s, first, a.path(), b.path()}, &streamed,
                       nullptr),
            0);
  EXPECT_TRUE(streamed == bytes);
  const Cli verify = cli({u"verify"_s, first, a.path(), b.path()});
  EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
  EXPECT_TRUE(verify.out.contains(b.file(u"file_0003.tsl"_s) + u"\t50000\n"_s))
      << verify.out.toStdString();
  EXPECT_TRUE(verify.out.contains(u"チェックサム\t一致 ("_s + b.file(u"movie.avi.sha256"_s)))
      << verify.out.toStdString();
  // Nothing was written in the places, nor in the pieces' folder.
  EXPECT_EQ(listFolder(a.path()), QStringList{u"file_0002.tsl"_s});
  EXPECT_EQ(listFolder(b.path()), QStringList({u"file_0003.tsl"_s, u"movie.avi.sha256"_s}));
  EXPECT_EQ(listFolder(out), QStringList{u"file_0001.tsl"_s});

  const Cli nowhere = cli({u"join"_s, first, folder.file(u"no such place"_s)});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(nowhere.err.contains(u"no such place"_s)) << nowhere.err.toStdString();
}

TEST(CliJoin, ABrokenChainOrAPieceOtherThanTheFirstFails) {
  TempFolder folder;
  splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);

  Cli middle = cli({u"join"_s, out + u"file_0002.tsl"_s});
  EXPECT_EQ(middle.status, 1);
  EXPECT_EQ(middle.err.toStdString(),
            (u"tesselon-cli: "_s + out +
             u"file_0002.tsl: TSL形式の途中の分割ファイルです。最初の分割ファイル file_0001.tsl "
             u"から結合してください。\n"_s)
                .toStdString());
  EXPECT_FALSE(QFile::exists(out + u"movie.avi"_s));

  QFile::remove(out + u"file_0003.tsl"_s);
  Cli missing = cli({u"join"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.toStdString(),
            (u"tesselon-cli: "_s + out + u"file_0003.tsl: 見つかりません。\n"_s).toStdString());
  EXPECT_TRUE(missing.out.isEmpty());
  EXPECT_FALSE(QFile::exists(out + u"movie.avi"_s));
}

TEST(CliVerify, FollowsTheChainWithoutWritingAnything) {
  TempFolder folder;
  splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);
  const QStringList before = listFolder(out);

  Cli verify = cli({u"verify"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
  const QString expected = out + u"file_0001.tsl\t200000\n"_s + out + u"file_0002.tsl\t200000\n"_s +
                           out + u"file_0003.tsl\t50000\n"_s + u"チェックサム\t一致 ("_s + out +
                           u"movie.avi.sha256)\n"_s + u"合計\t450000 バイト (3 個)\n"_s +
                           u"結合後\t"_s + out + u"movie.avi\n"_s;
  EXPECT_EQ(verify.out.toStdString(), expected.toStdString());
  EXPECT_EQ(listFolder(out), before);

  // The name the rebuilt file would get follows what stands in the folder.
  folder.write(u"tesselon/movie.avi"_s, "taken");
  Cli taken = cli({u"verify"_s, out + u"file_0001.tsl"_s});
  EXPECT_TRUE(taken.out.endsWith(u"結合後\t"_s + out + u"movie.aviTSL.bak\n"_s))
      << taken.out.toStdString();
}

TEST(CliVerify, ABrokenChainFailsAndNamesThePiece) {
  TempFolder folder;
  splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);
  {
    QFile f(out + u"file_0002.tsl"_s);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 1));  // one byte short of the first piece's data size
  }
  const QStringList before = listFolder(out);
  Cli verify = cli({u"verify"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.err.toStdString(),
            (u"tesselon-cli: "_s + out + u"file_0002.tsl: 不正です。処理を中止します。\n"_s)
                .toStdString());
  EXPECT_EQ(listFolder(out), before);
}

TEST(CliJoin, OutDashWritesTheRebuiltBytesToStandardOutputAndNothingBeside) {
  TempFolder folder;
  const QByteArray bytes = splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);
  const QStringList before = listFolder(out);
  QByteArray data, err;
  EXPECT_EQ(
      runProgram(kCli, {u"join"_s, u"--out"_s, u"-"_s, out + u"file_0001.tsl"_s}, &data, &err), 0)
      << err.toStdString();
  EXPECT_EQ(data, bytes);
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  EXPECT_EQ(listFolder(out), before);

  // Through a real shell pipe, with the pieces listed on standard error.
  QByteArray shellOut;
  const QString line = japaneseCommandPrefix() + u"'"_s + kCli + u"' join -v -o - -- '"_s + out +
                       u"file_0001.tsl' | cksum; cksum < '"_s + folder.file(u"movie.avi"_s) +
                       u"'"_s;
  EXPECT_EQ(runProgram(u"sh"_s, {u"-c"_s, line}, &shellOut, &err), 0);
  const QList<QByteArray> sums = shellOut.trimmed().split('\n');
  ASSERT_EQ(sums.size(), 2) << shellOut.toStdString();
  EXPECT_EQ(sums[0].split(' ').first(), sums[1].split(' ').first());
  EXPECT_EQ(QString::fromUtf8(err).toStdString(),
            (out + u"file_0001.tsl\t200000\n"_s + out + u"file_0002.tsl\t200000\n"_s + out +
             u"file_0003.tsl\t50000\n"_s)
                .toStdString());

  // A broken chain writes none of its data.
  QFile::remove(out + u"file_0003.tsl"_s);
  EXPECT_EQ(runProgram(kCli, {u"join"_s, u"--out=-"_s, out + u"file_0001.tsl"_s}, &data, &err), 1);
  EXPECT_TRUE(data.isEmpty()) << data.size();
  EXPECT_EQ(QString::fromUtf8(err).toStdString(),
            (u"tesselon-cli: "_s + out + u"file_0003.tsl: 見つかりません。\n"_s).toStdString());
}

TEST(CliJoin, OutTheSameFolderAsThePiecesAndVerboseQuiet) {
  TempFolder folder;
  const QByteArray bytes = splitWorkedExample(folder);
  const QString out = folder.file(u"tesselon/"_s);
  Cli verbose =
      cli({u"join"_s, u"--verbose"_s, u"--out"_s, u"tesselon"_s, u"tesselon/file_0001.tsl"_s},
          folder.path());
  EXPECT_EQ(verbose.status, 0) << verbose.err.toStdString();
  EXPECT_EQ(verbose.out.toStdString(),
            (out + u"file_0001.tsl\t200000\n"_s + out + u"file_0002.tsl\t200000\n"_s + out +
             u"file_0003.tsl\t50000\n"_s + out + u"movie.avi\n"_s)
                .toStdString());
  Cli quiet = cli({u"join"_s, u"-q"_s, u"--no-sync"_s, out + u"file_0001.tsl"_s});
  EXPECT_EQ(quiet.status, 0) << quiet.err.toStdString();
  EXPECT_TRUE(quiet.out.isEmpty() && quiet.err.isEmpty());
  EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);
  EXPECT_FALSE(QFile::exists(out + u"movie.aviTSL.bak"_s));  // the same bytes stood there
}

// --out DIR rebuilds the file in DIR and leaves the pieces' folder as it was.
TEST(CliJoin, OutDirRebuildsTheFileThere) {
  TempFolder folder;
  const QByteArray bytes = splitWorkedExample(folder);
  QDir().mkpath(folder.file(u"elsewhere"_s));
  Cli join = cli({u"join"_s, u"--out"_s, folder.file(u"elsewhere"_s),
                  folder.file(u"tesselon/file_0001.tsl"_s)});
  EXPECT_EQ(join.status, 0) << join.err.toStdString();
  EXPECT_EQ(join.out, folder.file(u"elsewhere/movie.avi"_s) + u'\n');
  EXPECT_EQ(readFile(folder.file(u"elsewhere/movie.avi"_s)), bytes);
  EXPECT_EQ(listFolder(folder.file(u"tesselon"_s)).size(), 4) << "the pieces and their checksums";
}

// An end piece whose name field reads as the UTF-8 "ÃA.txt" and as the Windows-31J "ﾃア.txt",
// beside a checksum file that names "ﾃア.txt": every way of joining takes the file's reading.
// A name field that neither code page reads is refused by every way, with nothing written.
TEST(CliJoin, TheChecksumFileSettlesANameThatReadsTwoWaysInEveryWay) {
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "two readings" : "no reading");
    TempFolder temp;
    const QByteArray data = patternBytes(1500, 33);
    const QByteArray first = "TSB0009p0002.tsl" + data.left(1000);
    const QByteArray end =
        "TSE0006" + QByteArray(readable ? "\xC3\x83\x41.txt" : "\x80\xFD\xA0.txt") + data.mid(1000);
    const QString firstPath = temp.write(u"p0001.tsl"_s, first);
    temp.write(u"p0002.tsl"_s, end);
    integrity::ChainChecksums sums;
    sums.pieces = {{"p0001.tsl", integrity::sha256Of(first)},  // merge: std names
                   {"p0002.tsl", integrity::sha256Of(end)}};
    sums.original = {"ﾃア.txt", integrity::sha256Of(data)};
    temp.write(u"ﾃア.txt.sha256"_s,
               QByteArray::fromStdString(integrity::checksumText(sums.entries())));
    const QStringList before = listFolder(temp.path());

    QByteArray streamed, err;
    const int streamStatus =
        runProgram(kCli, {u"join"_s, u"-q"_s, u"--out"_s, u"-"_s, firstPath}, &streamed, &err);
    Cli verified = cli({u"verify"_s, firstPath});
    Cli joined = cli({u"join"_s, firstPath});
    if (!readable) {
      const QString broken = u"tesselon-cli: "_s + temp.file(u"p0002.tsl"_s) + u": "_s;
      EXPECT_EQ(streamStatus, 1);
      EXPECT_TRUE(streamed.isEmpty());
      EXPECT_TRUE(QString::fromUtf8(err).startsWith(broken)) << err.toStdString();
      EXPECT_EQ(verified.status, 1);
      EXPECT_TRUE(verified.err.startsWith(broken)) << verified.err.toStdString();
      EXPECT_EQ(joined.status, 1);
      EXPECT_TRUE(joined.err.startsWith(broken)) << joined.err.toStdString();
      EXPECT_EQ(listFolder(temp.path()), before);
      continue;
    }
    EXPECT_EQ(streamStatus, 0) << err.toStdString();
    EXPECT_TRUE(streamed == data);
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.out.contains(u"結合後\t"_s + temp.file(u"ﾃア.txt"_s)))
        << verified.out.toStdString();
    EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
    EXPECT_EQ(joined.out, temp.file(u"ﾃア.txt"_s) + u"\n"_s);
    EXPECT_EQ(readFile(temp.file(u"ﾃア.txt"_s)), data);
  }
}

// join --out FILE: a path that is no folder names the rebuilt file. Each row: what stands
// under the name before (nothing, another file, the same bytes), the --out text (relative to
// the working folder), and what comes of it.
struct OutFile {
  const char* name;
  const char* out;         // the --out value
  const char* before;      // bytes that stand under out before; nullptr: nothing
  int status;              // exit status
  const char* rebuiltAs;   // where the rebuilt bytes are afterwards; nullptr: nowhere new
  const char* errorWords;  // a text standard error holds
};

void PrintTo(const OutFile& c, std::ostream* os) { *os << c.name; }

class CliJoinOutFile : public ::testing::TestWithParam<OutFile> {};

TEST_P(CliJoinOutFile, RebuildsUnderTheNameGivenAndReplacesNothing) {
  const OutFile& c = GetParam();
  TempFolder folder;
  const QByteArray bytes = splitWorkedExample(folder);
  QDir().mkpath(folder.file(u"dest"_s));
  const QString out = QString::fromUtf8(c.out);
  QByteArray before;
  if (c.before) {
    before = qstrcmp(c.before, "same") == 0 ? bytes : QByteArray(c.before);
    folder.write(out, before);
  }
  const QStringList was = listFolder(folder.file(u"dest"_s));
  Cli run = cli({u"join"_s, u"--out"_s, out, u"tesselon/file_0001.tsl"_s}, folder.path());
  EXPECT_EQ(run.status, c.status) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.errorWords))) << run.err.toStdString();
  if (c.before) {
    EXPECT_EQ(readFile(folder.file(out)), before) << "the file there is kept";
  }
  if (c.rebuiltAs) {
    const QString rebuilt = folder.file(QString::fromUtf8(c.rebuiltAs));
    EXPECT_EQ(run.out.toStdString(), (rebuilt + u"\n"_s).toStdString());
    EXPECT_EQ(readFile(rebuilt), bytes);
  } else {
    EXPECT_EQ(listFolder(folder.file(u"dest"_s)), was);
  }
  EXPECT_FALSE(QFile::exists(folder.file(u"tesselon/movie.avi"_s)));
  EXPECT_FALSE(QFile::exists(folder.file(u"dest/movie.avi"_s)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliJoinOutFile,
    ::testing::Values(
        OutFile{"new_name", "dest/film.bin", nullptr, 0, "dest/film.bin", ""},
        OutFile{"name_of_another_file", "dest/film.bin", "mine", 0, "dest/film.binTSL.bak", ""},
        OutFile{"name_holding_the_same_bytes", "dest/film.bin", "same", 0, "dest/film.bin",
                "同じ内容のファイルがすでにあるため、作りませんでした。"},
        OutFile{"beside_the_pieces", "tesselon/film.bin", nullptr, 0, "tesselon/film.bin", ""},
        OutFile{"over_a_piece", "tesselon/file_0002.tsl", nullptr, 0,
                "tesselon/file_0002.tslTSL.bak", ""},
        OutFile{"folder_missing", "dest/none/film.bin", nullptr, 2, nullptr, "がありません。"},
        OutFile{"folder_path_missing", "dest/none/", nullptr, 2, nullptr,
                "フォルダーがありません。"},
        OutFile{"older_temporary_name", "dest/TSLTemp.ede", nullptr, 2, nullptr, "--out"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
