// Tests of the checks against a chain's checksum file, through the joiner: the damaged piece is
// named, whatever piece the damage shows at, and the kind says what was found.
#include "join/chain_checksums.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "integrity/checksum_file.h"
#include "join/chain_joiner.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Changes the file `path` in place: `edit` gets its bytes and gives them back changed.
void change(const QString& path, const std::function<void(QByteArray&)>& edit) {
  QByteArray bytes = readFile(path);
  edit(bytes);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(JoinChecks, TheJoinerNamesTheDamagedPieceAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(const QString& out)> damage;
    QString blamed;  // the file named, in the pieces' folder
    FailureKind kind;
  };
  const Case cases[] = {
      {"a data byte of a middle piece",
       [](const QString& out) { change(out + u"/file_0002.tsl"_s, [](auto& b) { b[50] ^= 1; }); },
       u"file_0002.tsl"_s, FailureKind::kDamagedPiece},
      // Shows at the second piece, whose data is then longer than the first's.
      {"the first piece cut short",
       [](const QString& out) { change(out + u"/file_0001.tsl"_s, [](auto& b) { b.chop(1); }); },
       u"file_0001.tsl"_s, FailureKind::kDamagedPiece},
      // Hides movie.avi.sha256 from a lookup by the end piece's name field.
      {"the end piece's name field",
       [](const QString& out) { change(out + u"/file_0004.tsl"_s, [](auto& b) { b[9] ^= 1; }); },
       u"file_0004.tsl"_s, FailureKind::kDamagedPiece},
      // A file that names this chain's pieces in order and its source is the chain's own: the
      // piece whose digest differs from its line is the damaged one, whatever else stands by.
      {"the first piece's line differs",
       [](const QString& out) {
         change(out + u"/movie.avi.sha256"_s, [](auto& b) { b[0] = b[0] == '0' ? '1' : '0'; });
         QFile::copy(out + u"/movie.avi.sha256"_s, out + u"/copy.sha256"_s);
       },
       u"file_0001.tsl"_s, FailureKind::kDamagedPiece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    SplitSettings s;
    s.source = temp.write(u"movie.avi"_s, patternBytes(3500, 12)).toStdString();
    s.baseName = (u"movie.avi"_s).toStdString();
    s.sizeText = (u"1"_s).toStdString();
    s.outputLocation = temp.path().toStdString();
    s.flush = false;
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
    const QString out = temp.file(u"tesselon"_s);
    c.damage(out);
    const QStringList before = listFolder(out);
    chain::ChainJoiner joiner(*files);
    try {
      joiner.join((out + u"/file_0001.tsl"_s).toStdString());
      ADD_FAILURE() << "joined a damaged chain";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(QString::fromStdString(failure.path()), out + u"/"_s + c.blamed);
      EXPECT_EQ(failure.kind(), c.kind);
    }
    EXPECT_EQ(listFolder(out), before) << "nothing written";
  }
}

// The end piece's name field C3 83 41 ".txt" reads as the UTF-8 "ÃA.txt" and as the
// Windows-31J "ﾃア.txt" (as Japanese Windows writes it): the chain's checksum file decides,
// and without one the name is UTF-8. A name field that neither code page reads is refused.
TEST(JoinChecks, TheChecksumFileSettlesANameThatReadsTwoWays) {
  struct Case {
    const char* what;
    QByteArray nameField;
    QString listed;   // the original's name in the checksum file; empty: no checksum file
    QString rebuilt;  // empty: refused as broken
  };
  const Case cases[] = {
      {"the file names the Windows-31J reading", "\xC3\x83\x41.txt", u"ﾃア.txt"_s, u"ﾃア.txt"_s},
      {"the file names the UTF-8 reading", "\xC3\x83\x41.txt", u"ÃA.txt"_s, u"ÃA.txt"_s},
      {"no checksum file", "\xC3\x83\x41.txt", {}, u"ÃA.txt"_s},
      {"neither code page", "\x80\xFD\xA0.txt", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const QByteArray data = patternBytes(1500, 31);
    const QByteArray first = "TSB0009p0002.tsl" + data.left(1000);
    const QByteArray end = "TSE0006" + c.nameField + data.mid(1000);
    const QString firstPath = temp.write(u"p0001.tsl"_s, first);
    temp.write(u"p0002.tsl"_s, end);
    if (!c.listed.isEmpty()) {
      integrity::ChainChecksums sums;
      sums.pieces = {{"p0001.tsl", integrity::sha256Of(first)},  // merge: std names
                     {"p0002.tsl", integrity::sha256Of(end)}};
      sums.original = {c.listed.toStdString(), integrity::sha256Of(data)};
      temp.write(c.listed + u".sha256"_s,
                 QByteArray::fromStdString(integrity::checksumText(sums.entries())));
    }
    const QStringList before = listFolder(temp.path());
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    chain::ChainJoiner joiner(*files);
    const chain::ChainEnd ended = joiner.join(firstPath.toStdString());
    if (c.rebuilt.isEmpty()) {
      EXPECT_EQ(ended, chain::ChainEnd::kBroken);
      EXPECT_EQ(QString::fromStdString(joiner.state().piecePath), temp.file(u"p0002.tsl"_s));
      EXPECT_EQ(listFolder(temp.path()), before) << "nothing written";
      continue;
    }
    ASSERT_EQ(ended, chain::ChainEnd::kComplete);
    EXPECT_EQ(QString::fromStdString(joiner.rebuiltPath()), temp.file(c.rebuilt));
    EXPECT_EQ(readFile(temp.file(c.rebuilt)), data);
  }
}

}  // namespace
