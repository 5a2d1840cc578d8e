// What a file given to the join as its first piece is when it is none: the unit on real files,
// and the words tesselon-cli join and verify print for each kind, in Japanese and in English.
#include "join/first_piece.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using chain::NotFirstKind;

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// A source of 450,000 bytes split by the program itself into three 200 KB pieces: a chain in
// `folder`/chain/tesselon and a self-restoring set in `folder`/raw/tesselon.
struct Sets {
  QString chain;  // the chain's folder, ending with the separator
  QString raw;    // the self-restoring set's folder, ending with the separator
};

Sets splitBoth(const TempFolder& folder) {
  const QByteArray bytes = patternBytes(450000, 7);
  folder.write(u"chain/movie.avi"_s, bytes);
  folder.write(u"raw/movie.avi"_s, bytes);
  CliRan chained = runCli({u"split"_s, u"-q"_s, folder.file(u"chain/movie.avi"_s)});
  EXPECT_EQ(chained.status, 0) << chained.err.toStdString();
  CliRan raw =
      runCli({u"split"_s, u"-q"_s, u"--self-restoring"_s, folder.file(u"raw/movie.avi"_s)});
  EXPECT_EQ(raw.status, 0) << raw.err.toStdString();
  return {folder.file(u"chain/tesselon/"_s), folder.file(u"raw/tesselon/"_s)};
}

// The files that are no first piece, beside the sets: a text file, an empty file, and files
// that begin as a header does and end inside it.
void writeOthers(const TempFolder& folder) {
  folder.write(u"notes.txt"_s, "TSB notes: hello\n");
  folder.write(u"empty.bin"_s, "");
  folder.write(u"cut.tsl"_s, "TSB0013file_");  // the name field is one character short
  folder.write(u"magic.tsl"_s, "TS");
  folder.write(u"field.tsl"_s, "TSL0");
  folder.write(u"digits.tsl"_s, "TSL00x3file_0002.tsl" + patternBytes(100));
  // A name field of bytes that neither UTF-8 nor Windows-31J can hold.
  folder.write(u"damaged.tsl"_s, "TSL0004\xFF\xFE\xFD\xFC" + patternBytes(100));
}

std::optional<chain::NotFirstPiece> describe(const QString& path) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  return chain::describeNotFirst(*files, path.toStdString());
}

TEST(FirstPiece, TellsWhatAFileThatIsNoFirstPieceIs) {
  TempFolder folder;
  const Sets sets = splitBoth(folder);
  writeOthers(folder);
  struct Case {
    const char* what;
    QString path;
    NotFirstKind kind;
    QString firstPiece;
    QString original;
    qint64 position = 0;
    QString script;
  };
  const Case cases[] = {
      {"a middle piece",
       sets.chain + u"file_0002.tsl"_s,
       NotFirstKind::kMiddlePiece,
       u"file_0001.tsl"_s,
       u"movie.avi"_s,
       0,
       {}},
      {"an end piece",
       sets.chain + u"file_0003.tsl"_s,
       NotFirstKind::kEndPiece,
       u"file_0001.tsl"_s,
       u"movie.avi"_s,
       0,
       {}},
      {"a later raw piece", sets.raw + u"file_0002.tsl"_s, NotFirstKind::kRawPiece,
       u"file_0001.tsl"_s, u"movie.avi"_s, 2, sets.raw + u"movie.avi.sh"_s},
      {"the last raw piece", sets.raw + u"file_0003.tsl"_s, NotFirstKind::kRawPiece,
       u"file_0001.tsl"_s, u"movie.avi"_s, 3, sets.raw + u"movie.avi.sh"_s},
      {"a text file", folder.file(u"notes.txt"_s), NotFirstKind::kNoPiece, {}, {}, 0, {}},
      {"an empty file", folder.file(u"empty.bin"_s), NotFirstKind::kEmpty, {}, {}, 0, {}},
      {"a header cut inside its name field",
       folder.file(u"cut.tsl"_s),
       NotFirstKind::kCutHeader,
       {},
       {},
       0,
       {}},
      {"a header cut inside its magic",
       folder.file(u"magic.tsl"_s),
       NotFirstKind::kCutHeader,
       {},
       {},
       0,
       {}},
      {"a header cut inside its length field",
       folder.file(u"field.tsl"_s),
       NotFirstKind::kCutHeader,
       {},
       {},
       0,
       {}},
      {"a length field that is no number",
       folder.file(u"digits.tsl"_s),
       NotFirstKind::kNoPiece,
       {},
       {},
       0,
       {}},
      {"a name field that decodes in no code page",
       folder.file(u"damaged.tsl"_s),
       NotFirstKind::kDamagedHeader,
       {},
       {},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<chain::NotFirstPiece> what = describe(c.path);
    ASSERT_TRUE(what);
    EXPECT_EQ(what->kind, c.kind);
    EXPECT_EQ(QString::fromStdString(what->firstPiece), c.firstPiece);
    EXPECT_EQ(QString::fromStdString(what->original), c.original);
    EXPECT_EQ(what->position, c.position);
    EXPECT_EQ(QString::fromStdString(what->restoreScript), c.script);
  }
  // A first piece is one, whatever else is wrong with its chain; a folder is no file.
  EXPECT_FALSE(describe(sets.chain + u"file_0001.tsl"_s));
  EXPECT_FALSE(describe(folder.path()));
}

TEST(FirstPiece, WithoutAChecksumFileTellsWhatTheHeaderTells) {
  TempFolder folder;
  const Sets sets = splitBoth(folder);
  ASSERT_TRUE(QFile::remove(sets.chain + u"movie.avi.sha256"_s));
  ASSERT_TRUE(QFile::remove(sets.raw + u"movie.avi.sha256"_s));
  // The end piece's header names the original; a middle piece's names only its next piece.
  const std::optional<chain::NotFirstPiece> end = describe(sets.chain + u"file_0003.tsl"_s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, NotFirstKind::kEndPiece);
  EXPECT_EQ(QString::fromStdString(end->original), u"movie.avi"_s);
  EXPECT_TRUE(end->firstPiece.empty());
  const std::optional<chain::NotFirstPiece> middle = describe(sets.chain + u"file_0002.tsl"_s);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->kind, NotFirstKind::kMiddlePiece);
  EXPECT_TRUE(middle->firstPiece.empty());
  // A raw piece holds nothing but the original's bytes: nothing tells it from any other file.
  const std::optional<chain::NotFirstPiece> raw = describe(sets.raw + u"file_0002.tsl"_s);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->kind, NotFirstKind::kNoPiece);
}

TEST(FirstPiece, ARawPieceWithoutItsScriptsNamesItsFirstPieceAlone) {
  TempFolder folder;
  const Sets sets = splitBoth(folder);
  ASSERT_TRUE(QFile::remove(sets.raw + u"movie.avi.sh"_s));
  std::optional<chain::NotFirstPiece> raw = describe(sets.raw + u"file_0002.tsl"_s);
  ASSERT_TRUE(raw);
  EXPECT_EQ(QString::fromStdString(raw->restoreScript), sets.raw + u"movie.avi.bat"_s);
  ASSERT_TRUE(QFile::remove(sets.raw + u"movie.avi.bat"_s));
  raw = describe(sets.raw + u"file_0002.tsl"_s);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->kind, NotFirstKind::kRawPiece);
  EXPECT_EQ(QString::fromStdString(raw->firstPiece), u"file_0001.tsl"_s);
  EXPECT_TRUE(raw->restoreScript.empty());
}

// One file given to tesselon-cli join (and verify, which stops where the join does), and what
// it prints on standard error in Japanese and in English.
struct Told {
  const char* what;
  QString path;
  QString japanese;
  QString english;
};

std::vector<Told> toldCases(const TempFolder& folder, const Sets& sets) {
  const QString script = sets.raw + u"movie.avi.sh"_s;
  return {
      {"a middle piece", sets.chain + u"file_0002.tsl"_s,
       u"TSL形式の途中の分割ファイルです。最初の分割ファイル file_0001.tsl から結合してください。"_s,
       u"A middle piece of a chain. Join from its first piece, file_0001.tsl."_s},
      {"an end piece", sets.chain + u"file_0003.tsl"_s,
       u"movie.avi を分割した TSL形式の最後の分割ファイルです。最初の分割ファイル file_0001.tsl "
       u"から結合してください。"_s,
       u"The end piece of the chain of movie.avi. Join from its first piece, file_0001.tsl."_s},
      {"a later raw piece", sets.raw + u"file_0002.tsl"_s,
       u"movie.avi を自己復元形式で分割した 2 番目の分割ファイルです。最初の分割ファイル "
       u"file_0001.tsl から結合するか、復元スクリプトを実行してください: sh '"_s +
           script + u"'"_s,
       u"Piece 2 of the self-restoring set of movie.avi. Join from its first piece, "
       u"file_0001.tsl, or run its restore script: sh '"_s +
           script + u"'"_s},
      {"a text file", folder.file(u"notes.txt"_s), u"Tesselon の分割ファイルではありません。"_s,
       u"Not a Tesselon piece."_s},
      {"an empty file", folder.file(u"empty.bin"_s),
       u"空のファイルです。分割ファイルではありません。"_s, u"Empty file: not a piece."_s},
      {"a header cut short", folder.file(u"cut.tsl"_s),
       u"分割ファイルのヘッダーの途中で終わっています。ファイルが途中で切れています。"_s,
       u"Ends inside its piece header: the file is cut short."_s},
      {"a damaged header", folder.file(u"damaged.tsl"_s),
       u"分割ファイルのように始まっていますが、ヘッダーが壊れています。"_s,
       u"Begins like a piece, but its header is damaged."_s},
  };
}

TEST(FirstPiece, TheCommandLineSaysWhatTheFileIs) {
  TempFolder folder;
  const Sets sets = splitBoth(folder);
  writeOthers(folder);
  const QStringList before =
      listFolder(sets.chain) + listFolder(sets.raw) + listFolder(folder.path());
  for (const Told& c : toldCases(folder, sets)) {
    SCOPED_TRACE(c.what);
    for (const QString& command : {u"join"_s, u"verify"_s}) {
      const CliRan ran = runCli({command, c.path});
      EXPECT_EQ(ran.status, 1) << command.toStdString();
      EXPECT_EQ(ran.err.toStdString(),
                (u"tesselon-cli: "_s + c.path + u": "_s + c.japanese + u"\n"_s).toStdString())
          << command.toStdString();
    }
  }
  // Nothing was joined, nothing was left.
  EXPECT_EQ(listFolder(sets.chain) + listFolder(sets.raw) + listFolder(folder.path()), before);
  // The first pieces still join.
  EXPECT_EQ(runCli({u"join"_s, u"-q"_s, sets.chain + u"file_0001.tsl"_s}).status, 0);
  EXPECT_EQ(runCli({u"join"_s, u"-q"_s, sets.raw + u"file_0001.tsl"_s}).status, 0);
}

TEST(FirstPiece, TheCommandLineSaysItInEnglishUnderTheCLocale) {
  TempFolder folder;
  const Sets sets = splitBoth(folder);
  writeOthers(folder);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.remove(name);
  env.insert(u"LC_ALL"_s, u"C"_s);
  for (const Told& c : toldCases(folder, sets)) {
    SCOPED_TRACE(c.what);
    // Through a stream join too: it stops at the same place before writing anything.
    for (const QStringList& arguments :
         {QStringList{u"join"_s, c.path}, QStringList{u"join"_s, u"--out=-"_s, c.path}}) {
      const ProgramRun ran = runProgramIn(env, kCli, arguments, 120000);
      EXPECT_EQ(ran.status, 1);
      EXPECT_TRUE(ran.out.isEmpty());
      EXPECT_EQ(ran.err.toStdString(),
                (u"tesselon-cli: "_s + c.path + u": "_s + c.english + u"\n"_s).toStdString());
    }
  }
}

}  // namespace
