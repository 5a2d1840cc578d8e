// Faults that the fuzz targets, forced faults and the full disk found, each kept as a test on
// the real units so that it cannot come back. The inputs that found them are among the seeds in
// fuzz/corpus/ as well.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "staging/staged_files.h"
#include "tests/chain_reading.h"
#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

// codepage: a name that begins with U+FEFF (a byte order mark, as the bytes EF BB BF) lost that
// character when read back, so a file of that name was rebuilt under another one.
TEST(FoundFaults, NameBeginningWithAByteOrderMarkReadsBackWhole) {
  const QString name = QString(QChar(0xFEFF)) + u"movie.avi"_s;
  QByteArray bytes = codepage::encode(name);
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(codepage::decode(bytes), name);
  std::optional<codepage::Prefix> prefix =
      codepage::decodePrefix(bytes + "data", codepage::characterCount(name));
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->text, name);
  EXPECT_EQ(prefix->byteCount, bytes.size());
}

TEST(FoundFaults, SplitOfAFileWhoseNameBeginsWithAByteOrderMarkRebuildsThatName) {
  TempFolder folder;
  const QString name = QString(QChar(0xFEFF)) + u"名前.bin"_s;
  QByteArray bytes = patternBytes(2500);
  SplitSettings s;
  s.source = folder.write(name, bytes).toStdString();
  s.baseName = name.toStdString();
  s.sizeText = (u"1"_s).toStdString();
  s.outputLocation = folder.path().toStdString();
  auto files = makeSystemFileServices();
  ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  QString out = folder.file(u"tesselon"_s);
  auto chain =
      followChain([&](const QString& n) { return std::optional(readFile(out + u"/"_s + n)); },
                  u"file_0001.tsl"_s);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->baseName, name);
  EXPECT_EQ(chain->data, bytes);
}

// split: a folder standing under a piece's name was moved aside to a hidden name as if it were
// an earlier piece, and stayed there: the user's folder vanished from sight. Now the split
// refuses before it writes anything, and says why.
TEST(FoundFaults, FolderUnderAPieceNameIsRefusedAndLeftWhereItIs) {
  TempFolder folder;
  SplitSettings s;
  s.source = folder.write(u"movie.avi"_s, patternBytes(2500)).toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"1"_s).toStdString();
  s.outputLocation = folder.path().toStdString();
  folder.write(u"tesselon/file_0002.tsl/inside.txt"_s, "the user's");
  FolderSnapshot before = takeSnapshot(folder.path());
  auto files = makeSystemFileServices();
  try {
    runSplit(*files, s, ChainedForm());
    ADD_FAILURE() << "the split went on";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(QString::fromStdString(failure.path()), folder.file(u"tesselon/file_0002.tsl"_s));
    EXPECT_EQ(failure.kind(), FailureKind::kExists)
        << failure.message();
  }
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder.path()), false), QStringList());
}

// The same for staged output in general: a folder under one of the names makes the commit fail
// and put everything back as it was, the earlier file under the other name included.
TEST(FoundFaults, StagedCommitOverAFolderFailsAndRestoresEverything) {
  TempFolder folder;
  folder.write(u"a"_s, "earlier a");
  folder.write(u"b/inside"_s, "the user's");
  FolderSnapshot before = takeSnapshot(folder.path());
  auto files = makeSystemFileServices();
  {
    StagedFiles staged(*files, folder.path());
    for (const char* name : {"a", "b"}) {
      FileNumber n = staged.create(QString::fromLatin1(name));
      files->writeBytes(n, "new");
      staged.close(n);
    }
    try {
      staged.commit();
      ADD_FAILURE() << "the commit went on";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(QString::fromStdString(failure.path()), folder.file(u"b"_s));
      EXPECT_EQ(failure.kind(), FailureKind::kExists)
          << failure.message();
    }
  }
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder.path()), false), QStringList());
}
