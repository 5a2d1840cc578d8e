// Tests of tesselon-cli join and verify on pieces saved under other names, run as the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "tests/mounted_fs.h"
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

Cli cli(const QStringList& arguments) {
  QByteArray out, err;
  const int status = runProgram(kCli, arguments, &out, &err);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// What is done to the pieces in `out` (the pieces' folder) and `place` (a further place) before
// the join: renames, and files written.
struct Renaming {
  const char* name;
  bool recovery = false;  // split with a recovery slice, the checksum file saved as ".part"
  bool inPlace = false;   // the renamed piece goes to the further place
  const char* piece;      // the piece saved under another name, or removed
  const char* savedAs;    // its name there; null: not there at all
  const char* lookAlike;  // a file of the piece's length and header, not the piece; or null
  bool joins = true;
};

const Renaming kRenamings[] = {
    {"mail client", false, false, "file_0002.tsl", "file_0002 (1).tsl", nullptr},
    {"browser, unfinished", false, false, "file_0002.tsl", "file_0002.tsl.part", nullptr},
    {"upper case", false, false, "file_0003.tsl", "FILE_0003.TSL", nullptr},
    {"another place", false, true, "file_0003.tsl", "file_0003 (2).tsl", nullptr},
    {"look-alike only", false, false, "file_0002.tsl", nullptr, "file_0002 (1).tsl", false},
    {"two candidates", false, false, "file_0002.tsl", "file_0002 (2).tsl", "file_0002 (1).tsl"},
    {"recovery hashes", true, false, "file_0002.tsl", "file_0002 (1).tsl", "file_0002 (3).tsl"},
};

class CliRenamed : public ::testing::TestWithParam<Renaming> {};

TEST_P(CliRenamed, JoinAndVerifyReadTheRightFileAndSaySo) {
  const Renaming& r = GetParam();
  TempFolder folder, place, into;
  const QByteArray bytes = patternBytes(450000, 31);
  folder.write(u"movie.avi"_s, bytes);
  QStringList split{u"split"_s, folder.file(u"movie.avi"_s)};
  if (r.recovery) split << u"--recovery"_s << u"1"_s;
  ASSERT_EQ(cli(split).status, 0);
  const QString out = folder.file(u"tesselon/"_s), first = out + u"file_0001.tsl"_s;
  if (r.recovery) {
    ASSERT_TRUE(QFile::rename(out + u"movie.avi.sha256"_s, out + u"movie.avi.sha256.part"_s));
  }
  const QString piece = QString::fromUtf8(r.piece);
  const QByteArray pieceBytes = readFile(out + piece);
  ASSERT_TRUE(QFile::remove(out + piece));
  const QString standIn =
      r.savedAs ? (r.inPlace ? place.path() + u"/"_s : out) + QString::fromUtf8(r.savedAs)
                : QString();
  if (r.savedAs) writeFile(standIn, pieceBytes);
  if (r.lookAlike) {
    QByteArray wrong = pieceBytes;
    wrong[wrong.size() / 2] = static_cast<char>(wrong[wrong.size() / 2] ^ 1);
    writeFile(out + QString::fromUtf8(r.lookAlike), wrong);
  }
  const QStringList before = listFolder(out), placeBefore = listFolder(place.path());
  const QString told = standIn + u": "_s + piece + u" が見つからないため"_s;

  const Cli join = cli({u"join"_s, u"-q"_s, u"--out"_s, into.path(), first, place.path()});
  const Cli verify = cli({u"verify"_s, first, place.path()});
  if (r.joins) {
    ASSERT_EQ(join.status, 0) << join.err.toStdString();
    EXPECT_EQ(readFile(into.file(u"movie.avi"_s)), bytes);
    EXPECT_TRUE(join.err.contains(told)) << join.err.toStdString();  // with -q too
    // Nothing rebuilt; the checksum file, itself found by the recovery files' hashes, is told too.
    EXPECT_EQ(join.err.count(u'\n'), r.recovery ? 2 : 1) << join.err.toStdString();
    if (r.recovery) {
      EXPECT_TRUE(join.err.contains(u"movie.avi.sha256.part: movie.avi.sha256 が"_s));
      EXPECT_TRUE(
          verify.out.contains(u"チェックサム\t一致 ("_s + out + u"movie.avi.sha256.part)"_s))
          << verify.out.toStdString();
    }
    EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
    EXPECT_TRUE(verify.err.contains(told)) << verify.err.toStdString();
    EXPECT_TRUE(verify.out.contains(standIn + u'\t')) << verify.out.toStdString();
    QByteArray streamed;
    EXPECT_EQ(runProgram(kCli, {u"join"_s, u"--out"_s, u"-"_s, first, place.path()}, &streamed), 0);
    EXPECT_TRUE(streamed == bytes);
  } else {
    EXPECT_EQ(join.status, 1);
    EXPECT_TRUE(join.err.contains(out + piece + u": 見つかりません"_s)) << join.err.toStdString();
    EXPECT_TRUE(listFolder(into.path()).isEmpty());
    EXPECT_EQ(verify.status, 1);
    EXPECT_FALSE(verify.err.contains(u"代わりに読みます"_s)) << verify.err.toStdString();
  }
  // Nothing renamed, written or removed where the pieces are.
  EXPECT_EQ(listFolder(out), before);
  EXPECT_EQ(listFolder(place.path()), placeBefore);
}

// Pieces carried on three file systems (the temporary folder, a tmpfs and, as root, an exFAT
// mount), one of them saved under a mail client's name, one given as a file: the join and
// verify, given the other places, read each where it stands and write nothing there.
TEST(CliPlaces, PiecesOnSeveralFileSystemsJoinFromTheirPlaces) {
  TempFolder folder, into;
  QTemporaryDir tmpfs(u"/dev/shm/tesselon-test-XXXXXX"_s);
  ASSERT_TRUE(tmpfs.isValid());
  std::string whyNot;
  const std::unique_ptr<ExfatMount> exfat = ExfatMount::make(64, &whyNot);
  const QString third = exfat ? exfat->path() : tmpfs.path();
  const QByteArray bytes = patternBytes(650000, 32);
  folder.write(u"movie.avi"_s, bytes);
  ASSERT_EQ(cli({u"split"_s, u"-q"_s, u"--size"_s, u"200K"_s, folder.file(u"movie.avi"_s)}).status,
            0);
  const QString out = folder.file(u"tesselon/"_s), first = out + u"file_0001.tsl"_s;
  auto carry = [&](const QString& piece, const QString& to) {
    writeFile(to, readFile(out + piece));
    ASSERT_TRUE(QFile::remove(out + piece));
  };
  carry(u"file_0002.tsl"_s, tmpfs.path() + u"/file_0002.tsl"_s);
  carry(u"file_0003.tsl"_s, third + u"/file_0003 (1).tsl"_s);
  carry(u"file_0004.tsl"_s, into.file(u"file_0004.tsl"_s));
  const QStringList inTmpfs = listFolder(tmpfs.path()), inThird = listFolder(third);

  const Cli join = cli({u"join"_s, u"--out"_s, into.path(), first, tmpfs.path(), third,
                        into.file(u"file_0004.tsl"_s)});
  ASSERT_EQ(join.status, 0) << join.err.toStdString() << (exfat ? "" : whyNot);
  EXPECT_EQ(readFile(into.file(u"movie.avi"_s)), bytes);
  EXPECT_TRUE(join.err.contains(third + u"/file_0003 (1).tsl: file_0003.tsl が"_s))
      << join.err.toStdString();
  const Cli verify = cli({u"verify"_s, first, tmpfs.path(), third, into.file(u"file_0004.tsl"_s)});
  EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
  EXPECT_TRUE(verify.out.contains(tmpfs.path() + u"/file_0002.tsl\t"_s))
      << verify.out.toStdString();
  EXPECT_EQ(listFolder(tmpfs.path()), inTmpfs);
  EXPECT_EQ(listFolder(third), inThird);
  if (!exfat) GTEST_SKIP() << "the exFAT part did not run: " << whyNot;
}

INSTANTIATE_TEST_SUITE_P(Renamings, CliRenamed, ::testing::ValuesIn(kRenamings),
                         [](const ::testing::TestParamInfo<Renaming>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
