// Names through the real programs: every source name, prefix and extension that
// tesselon-cli split accepts gives a set that join, join --out - and verify take back byte for
// byte; every one that the join would refuse is refused by the split before it writes anything.
#include <gtest/gtest.h>

#include <QDir>

#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct NameCase {
  const char* what;
  QString source;
  QString prefix = u"file_"_s;
  QString extension = u".tsl"_s;
  QString refusal = {};  // what the split's message mentions; empty: the split is to succeed
};

TEST(SplitNames, EverySetWrittenJoinsBackAndEveryOtherIsRefusedFirst) {
  const NameCase cases[] = {
      {"a backslash", u"AC\\DC - Back In Black.mp3"_s, u"file_"_s, u".tsl"_s, u"区切り"_s},
      {"a line break", u"two\nlines.mp3"_s, u"file_"_s, u".tsl"_s, u"U+000A"_s},
      {"a tab", u"a\ttab.mp3"_s, u"file_"_s, u".tsl"_s, u"U+0009"_s},
      {"DEL", u"del\u007F.mp3"_s, u"file_"_s, u".tsl"_s, u"U+007F"_s},
      {"U+0085", u"next\u0085line.mp3"_s, u"file_"_s, u".tsl"_s, u"U+0085"_s},
      {"a drive", u"C:movie.mp3"_s, u"file_"_s, u".tsl"_s, u"ドライブ"_s},
      {"the old joiners' temporary name", u"tsltemp.ede"_s, u"file_"_s, u".tsl"_s,
       u"TSLTemp.ede"_s},
      {"a backslash in the prefix", u"movie.mp3"_s, u"AC\\"_s, u".tsl"_s, u"区切り"_s},
      {"a tab in the prefix", u"movie.mp3"_s, u"a\t"_s, u".tsl"_s, u"U+0009"_s},
      {"a drive as the prefix", u"movie.mp3"_s, u"C:"_s, u".tsl"_s, u"ドライブ"_s},
      {"U+0085 in the prefix", u"movie.mp3"_s, u"x\u0085"_s, u".tsl"_s, u"U+0085"_s},
      {"a line break in the extension", u"movie.mp3"_s, u"file_"_s, u".t\nsl"_s, u"U+000A"_s},
      {"DEL in the extension", u"movie.mp3"_s, u"file_"_s, u".\u007F"_s, u"U+007F"_s},
      {"a backslash in the extension", u"movie.mp3"_s, u"file_"_s, u"\\x"_s, u"区切り"_s},
      // Names the join takes: the split writes them.
      {"plain", u"movie.mp3"_s},
      {"blanks and a dash", u"AC-DC - Back In Black.mp3"_s},
      {"Japanese, half-width katakana", u"動画 ﾃｽﾄ.mp3"_s},
      {"a colon not at the start", u"ab:c.mp3"_s},
      {"a name of 255 bytes", QString(251, u'n') + u".mp3"_s},
      {"an extension like the checksum file's", u"x0001"_s, u"x"_s, u".SHA256"_s},
      // A hidden checksum file would never be found: it gets a name that is listed.
      {"a hidden name", u".hidden.mp3"_s},
      {"a hidden name and hidden pieces", u".hidden.mp3"_s, u".x"_s, u".tsl"_s},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const QByteArray source = patternBytes(2500, 71);
    const QString path = temp.write(u"src/"_s + c.source, source);
    const QString out = temp.file(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(out));
    const FolderSnapshot before = takeSnapshot(temp.path());
    CliRan split = runCli({u"split"_s, u"-q"_s, u"-s"_s, u"1"_s, u"--prefix"_s, c.prefix,
                           u"--ext"_s, c.extension, u"-o"_s, out, u"--"_s, path});
    if (!c.refusal.isEmpty()) {
      EXPECT_EQ(split.status, 1);
      EXPECT_TRUE(split.err.contains(c.refusal)) << split.err.toStdString();
      EXPECT_EQ(split.err.count(u'\n'), 1) << "one line: " << split.err.toStdString();
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(temp.path()), false), QStringList())
          << "written before the refusal";
      continue;
    }
    ASSERT_EQ(split.status, 0) << split.err.toStdString();
    const QString folder = out + u"/tesselon/"_s;
    // Every set has its checksum file, whatever its name.
    EXPECT_EQ(listFolder(folder).filter(u".sha256"_s).size(), 1)
        << listFolder(folder).join(u' ').toStdString();
    const QString first = folder + c.prefix + u"0001"_s + c.extension;
    CliRan verified = runCli({u"verify"_s, first});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(verified.out).contains(u"チェックサム\t一致"_s))
        << verified.out.toStdString();
    CliRan streamed = runCli({u"join"_s, u"-q"_s, u"--out"_s, u"-"_s, first});
    EXPECT_EQ(streamed.status, 0) << streamed.err.toStdString();
    EXPECT_TRUE(streamed.out == source) << "join --out - gave other bytes";
    TempFolder rebuilt;
    CliRan joined = runCli({u"join"_s, u"-q"_s, u"--out"_s, rebuilt.path(), first});
    EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
    EXPECT_EQ(readFile(rebuilt.file(c.source)), source);
  }
}

}  // namespace
