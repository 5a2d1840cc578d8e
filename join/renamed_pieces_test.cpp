// Tests of the search for pieces under other names: which files are taken, which are never
// opened, and what the places look like afterwards.
#include "join/renamed_pieces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "join/located_files.h"
#include "platform/open_file.h"
#include "tests/chain_fixture.h"
#include "tests/repair_damage.h"
#include "tests/support/forwarding_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// The system's file services, recording every path opened.
class OpenRecorder final : public ForwardingFileServices {
 public:
  OpenRecorder() : ForwardingFileServices(makeSystemFileServices()) {}
  using FileServices::open;
  void open(FileNumber number, const std::string& path, OpenMode mode) override {
    opened.insert(QString::fromStdString(path));
    ForwardingFileServices::open(number, path, mode);
  }
  QSet<QString> opened;
};

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray bytesThrough(FileServices& files, const QString& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  return QByteArray::fromStdString(file.readBytes(file.length()));
}

// 3,500 bytes as "movie.avi" in 1 KB pieces: file_0001.tsl … file_0004.tsl (the end piece 500
// bytes of data) and movie.avi.sha256, in `folder`/tesselon; returns that folder, with a separator.
QString fourPieces(const TempFolder& folder) {
  splitIntoChain(folder, patternBytes(3500, 5), u"movie.avi"_s);
  return folder.file(u"tesselon/"_s);
}

// The same bytes with one of them changed after the header: a file of the right length and the
// right header that is not the piece.
QByteArray lookAlike(QByteArray piece) {
  piece[piece.size() - 1] = static_cast<char>(piece.back() ^ 0x40);
  return piece;
}

TEST(RenamedPieces, AreTakenByContentAndWhatCannotBeThePieceIsNeverOpened) {
  struct Case {
    const char* piece;  // the piece saved under another name
    const char* savedAs;
  };
  const Case cases[] = {
      {"file_0002.tsl", "file_0002 (1).tsl"},
      {"file_0003.tsl", "file_0003.tsl.part"},
      {"file_0004.tsl", "FILE_0004.TSL"},  // the end piece: its data shorter than the others'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.savedAs);
    TempFolder temp;
    const QString out = fourPieces(temp);
    const QString piece = QString::fromUtf8(c.piece), savedAs = QString::fromUtf8(c.savedAs);
    const QByteArray bytes = readFile(out + piece);
    ASSERT_TRUE(QFile::rename(out + piece, out + savedAs));
    // What must not be taken: a look-alike of the right length and header, a file of another
    // length, a link to the piece, the piece inside a folder, and a pipe (opening it would wait).
    writeFile(out + u"other (1).tsl"_s, lookAlike(bytes));
    writeFile(out + u"longer.tsl"_s, bytes + "x");
    ASSERT_EQ(::symlink((out + savedAs).toLocal8Bit().constData(),
                        (out + u"link.tsl"_s).toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::mkfifo((out + u"pipe.tsl"_s).toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(out).mkdir(u"sub"_s));
    writeFile(out + u"sub/"_s + piece, bytes);
    const QStringList before = listFolder(out);

    OpenRecorder files;
    chain::LocatedFiles located(files);
    const std::vector<chain::StandInFile> found =
        chain::findRenamedPieces(files, located, (out + u"file_0001.tsl"_s).toStdString(), {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(QString::fromStdString(found[0].name), piece);
    EXPECT_EQ(QString::fromStdString(found[0].path), out + savedAs);
    EXPECT_EQ(bytesThrough(located, out + piece), bytes);
    for (const QString& never :
         {u"longer.tsl"_s, u"link.tsl"_s, u"pipe.tsl"_s, u"sub/"_s + piece}) {
      EXPECT_FALSE(files.opened.contains(out + never)) << never.toStdString();
    }
    EXPECT_EQ(listFolder(out), before);  // nothing renamed, written or removed
    EXPECT_EQ(readFile(out + savedAs), bytes);
  }
}

TEST(RenamedPieces, TheRightOneOfTwoCandidatesAndNeverALookAlikeAlone) {
  TempFolder temp, place;
  const QString out = fourPieces(temp);
  const QByteArray bytes = readFile(out + u"file_0003.tsl"_s);
  ASSERT_TRUE(QFile::remove(out + u"file_0003.tsl"_s));
  // A look-alike alone is not taken.
  writeFile(out + u"file_0003 (1).tsl"_s, lookAlike(bytes));
  {
    auto files = makeSystemFileServices();
    chain::LocatedFiles located(*files);
    EXPECT_TRUE(
        chain::findRenamedPieces(*files, located, (out + u"file_0001.tsl"_s).toStdString(), {})
            .empty());
    EXPECT_FALSE(located.exists(out + u"file_0003.tsl"_s));
  }
  // The piece itself in a further place, beside the look-alike in the pieces' folder.
  writeFile(place.file(u"file_0003 (2).tsl"_s), bytes);
  auto files = makeSystemFileServices();
  chain::LocatedFiles located(*files);
  const std::vector<chain::StandInFile> found = chain::findRenamedPieces(
      *files, located, (out + u"file_0001.tsl"_s).toStdString(), {place.path().toStdString()});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(QString::fromStdString(found[0].path), place.file(u"file_0003 (2).tsl"_s));
  EXPECT_EQ(bytesThrough(located, out + u"file_0003.tsl"_s), bytes);
  EXPECT_EQ(QString::fromStdString(chain::standInWords(found)),
            u"file_0003.tsl ← "_s + place.file(u"file_0003 (2).tsl"_s));
}

// A set whose listed files all stand under their names costs a look at each name: no piece is
// opened, and the folders are not listed.
TEST(RenamedPieces, ASoundSetIsNotRead) {
  TempFolder temp;
  const QString out = fourPieces(temp);
  OpenRecorder files;
  chain::LocatedFiles located(files);
  EXPECT_TRUE(chain::findRenamedPieces(files, located, (out + u"file_0001.tsl"_s).toStdString(), {})
                  .empty());
  for (const QString& opened : files.opened) {
    EXPECT_TRUE(opened.endsWith(u".sha256"_s)) << opened.toStdString();
  }
}

TEST(RenamedPieces, OnlyAChecksumFileThatHasTheFirstPiecesBytesListsTheSet) {
  TempFolder temp;
  const QString out = fourPieces(temp);
  ASSERT_TRUE(QFile::rename(out + u"file_0002.tsl"_s, out + u"file_0002 (1).tsl"_s));
  // Another set's file listing a first piece of the same name: its lines speak for no piece here.
  QByteArray sums = readFile(out + u"movie.avi.sha256"_s);
  sums[0] = sums[0] == '0' ? '1' : '0';
  writeFile(out + u"movie.avi.sha256"_s, sums);
  auto files = makeSystemFileServices();
  chain::LocatedFiles located(*files);
  EXPECT_TRUE(
      chain::findRenamedPieces(*files, located, (out + u"file_0001.tsl"_s).toStdString(), {})
          .empty());
}

TEST(RenamedPieces, WithoutAChecksumFileTheRecoveryFilesHashesFindThem) {
  TempFolder temp;
  const QString out = splitWithRecoverySlices(temp) + u"/"_s;
  ASSERT_TRUE(QFile::remove(out + u"data.bin.sha256"_s));
  const QByteArray piece = readFile(out + u"file_0004.tsl"_s);
  ASSERT_TRUE(QFile::rename(out + u"file_0004.tsl"_s, out + u"file_0004 (1).tsl"_s));
  writeFile(out + u"file_0004 (2).tsl"_s, lookAlike(piece));
  auto files = makeSystemFileServices();
  chain::LocatedFiles located(*files);
  const std::vector<chain::StandInFile> found =
      chain::findRenamedPieces(*files, located, (out + u"file_0001.tsl"_s).toStdString(), {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(QString::fromStdString(found[0].name), u"file_0004.tsl"_s);
  EXPECT_EQ(QString::fromStdString(found[0].path), out + u"file_0004 (1).tsl"_s);
}

}  // namespace
