// Names on a real exFAT file system, where names that differ in letter case only are one name:
// a split never lets its checksum file replace one of its pieces, and a first piece typed in
// another case is the chain's first piece to the checksum file too. Run as the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/mounted_fs.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Every way of joining takes the chain from `first` back to `bytes`, rebuilt as `name` in
// `outFolder` by the join that writes a file.
void expectJoins(const QString& first, const QByteArray& bytes, const QString& outFolder,
                 const QString& name) {
  CliRan streamed = runCli({u"join"_s, u"-q"_s, u"--out"_s, u"-"_s, first});
  EXPECT_EQ(streamed.status, 0) << "join --out -: " << streamed.err.toStdString();
  EXPECT_TRUE(streamed.out == bytes) << "join --out - gave other bytes";
  CliRan verified = runCli({u"verify"_s, first});
  EXPECT_EQ(verified.status, 0) << "verify: " << verified.err.toStdString();
  EXPECT_TRUE(QString::fromUtf8(verified.out).contains(u"チェックサム\t一致"_s))
      << verified.out.toStdString();
  CliRan joined = runCli({u"join"_s, u"-q"_s, u"--out"_s, outFolder, first});
  EXPECT_EQ(joined.status, 0) << "join: " << joined.err.toStdString();
  EXPECT_EQ(readFile(outFolder + u'/' + name), bytes);
}

TEST(ExfatNames, AChecksumFileNeverTakesAPiecesNameInAnotherCase) {
  std::string whyNot;
  std::unique_ptr<ExfatMount> mount = ExfatMount::make(64, &whyNot);
  if (!mount) GTEST_SKIP() << "no exFAT: " << whyNot;
  const ExfatMount& fs = *mount;
  const QByteArray source = patternBytes(2500, 81);
  const QString path = fs.path() + u"/x0001"_s;
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(source), source.size());
  }
  CliRan split = runCli({u"split"_s, u"-q"_s, u"-s"_s, u"1"_s, u"--prefix"_s, u"x"_s, u"--ext"_s,
                         u".SHA256"_s, path});
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  const QString folder = fs.path() + u"/tesselon"_s;
  EXPECT_EQ(listFolder(folder), QStringList({u"x0001.SHA256"_s, u"x0001.SHA256.sha256"_s,
                                             u"x0002.SHA256"_s, u"x0003.SHA256"_s}));
  EXPECT_TRUE(readFile(folder + u"/x0001.SHA256"_s).startsWith("TSB")) << "the first piece";
  TempFolder out;
  expectJoins(folder + u"/x0001.SHA256"_s, source, out.path(), u"x0001"_s);
}

TEST(ExfatNames, AFirstPieceTypedInAnotherCaseIsTheChainsFirstPiece) {
  std::string whyNot;
  std::unique_ptr<ExfatMount> mount = ExfatMount::make(64, &whyNot);
  if (!mount) GTEST_SKIP() << "no exFAT: " << whyNot;
  const ExfatMount& fs = *mount;
  const QByteArray source = patternBytes(3500, 82);
  const QString path = fs.path() + u"/movie.avi"_s;
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(source), source.size());
  }
  CliRan split = runCli({u"split"_s, u"-q"_s, u"-s"_s, u"1"_s, path});
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
  const QString folder = fs.path() + u"/tesselon"_s;
  const QString typed = folder + u"/FILE_0001.TSL"_s;
  ASSERT_TRUE(QFile::exists(typed)) << "exFAT ignores case";
  const QString out = fs.path() + u"/out"_s;
  ASSERT_TRUE(QDir().mkpath(out));
  expectJoins(typed, source, out, u"movie.avi"_s);

  // A damaged piece is still named, whatever spelling the first piece was given in.
  QFile piece(folder + u"/file_0002.tsl"_s);
  ASSERT_TRUE(piece.open(QIODevice::ReadWrite));
  ASSERT_TRUE(piece.seek(100));
  ASSERT_TRUE(piece.write("!", 1) == 1);
  piece.close();
  for (const QStringList& way :
       {QStringList{u"verify"_s}, QStringList{u"join"_s, u"--out"_s, u"-"_s}}) {
    SCOPED_TRACE(way.join(u' ').toStdString());
    CliRan r = runCli(way + QStringList{typed});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(u"tesselon-cli: "_s + folder + u"/file_0002.tsl: "_s))
        << r.err.toStdString();
  }
}

}  // namespace
