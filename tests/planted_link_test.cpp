// Links planted in an output folder (a shared folder such as /tmp lets anyone plant one) are
// never written through: a split replaces a link standing under a piece's or a script's name
// by its own file, leaving the link's target untouched (as it replaces an earlier piece), and
// opening for writing refuses links with a message that says so. The joiner leaves a link
// under the old temporary name "TSLTemp.ede" alone, takes one under the rebuilt name as a taken name, and
// follows no piece name that is a link leading out of the pieces' folder, nor opens a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <optional>

#include "join/chain_joiner.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QByteArray kVictimBytes = "the victim's own bytes, which no split may touch";

struct Planted {
  TempFolder folder;
  QString source;
  QByteArray sourceBytes = patternBytes(2500, 3);
  QString victim;
  QString out() const { return folder.file(u"tesselon"_s); }
};

void plantLink(const QString& target, const QString& at) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
      << at.toStdString();
}

SplitSettings settingsFor(const Planted& p) {
  SplitSettings s;
  s.source = p.source.toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"1"_s).toStdString();
  s.outputLocation = p.folder.path().toStdString();
  return s;
}

void prepare(Planted& p) {
  p.source = p.folder.write(u"movie.avi"_s, p.sourceBytes);
  p.victim = p.folder.write(u"elsewhere/victim.txt"_s, kVictimBytes);
  p.folder.write(u"tesselon/.keep"_s, {});
}

}  // namespace

struct LinkCase {
  const char* name;  // where the link stands in the output folder
  bool scripted;     // split with a restore script beside the pieces
  bool hardLink;     // a second name of the victim rather than a symbolic link
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public ::testing::TestWithParam<LinkCase> {};

// The link (or the victim's second name) is replaced by the split's own file: the victim keeps
// its bytes, and the file under the name is the split's, not a link.
TEST_P(PlantedLink, IsReplacedByTheSplitsOwnFileAndItsTargetStaysUntouched) {
  const LinkCase& c = GetParam();
  Planted p;
  prepare(p);
  QString at = p.out() + u"/"_s + QString::fromUtf8(c.name);
  if (c.hardLink) {
    ASSERT_EQ(::link(QFile::encodeName(p.victim).constData(), QFile::encodeName(at).constData()),
              0);
  } else {
    plantLink(p.victim, at);
  }
  FolderSnapshot victimBefore = takeSnapshot(p.folder.file(u"elsewhere"_s));

  auto files = makeSystemFileServices();
  ChainedForm chained;
  SelfRestoringForm scripted;
  SplitResult result = runSplit(*files, settingsFor(p),
                                c.scripted ? static_cast<const PieceForm&>(scripted) : chained);
  ASSERT_TRUE(result.split);

  EXPECT_EQ(changedEntries(victimBefore, takeSnapshot(p.folder.file(u"elsewhere"_s))),
            QStringList());
  EXPECT_EQ(readFile(p.victim), kVictimBytes);
  EXPECT_FALSE(QFileInfo(at).isSymLink());
  if (c.scripted) {
    QByteArray joined;
    for (qint64 n = 1; n <= 3; ++n)
      joined += readFile(p.out() + u"/file_000"_s + QString::number(n) + u".tsl"_s);
    EXPECT_EQ(joined, p.sourceBytes);
    EXPECT_TRUE(readFile(p.out() + u"/movie.avi.bat"_s).startsWith("copy /b "));
    QByteArray err;
    ASSERT_EQ(runProgram(u"/bin/sh"_s, {u"movie.avi.sh"_s}, nullptr, &err, p.out()), 0)
        << err.toStdString();
    EXPECT_EQ(readFile(p.out() + u"/movie.avi"_s), p.sourceBytes);
  } else {
    QString why;
    auto chain = followChain(piecesInFolder(p.out()), u"file_0001.tsl"_s, &why);
    ASSERT_TRUE(chain) << why.toStdString();
    EXPECT_EQ(chain->data, p.sourceBytes);
  }
  // Nothing of the link is left behind, under a hidden name or otherwise.
  EXPECT_EQ(listFolder(p.out()).filter(u".old"_s), QStringList());
}

const LinkCase kLinkCases[] = {
    {"file_0001.tsl", false, false}, {"file_0002.tsl", false, false},
    {"file_0003.tsl", false, false},  // the end piece
    {"movie.avi.bat", true, false},   // the cmd restore script
    {"movie.avi.sh", true, false},    // the shell restore script
    {"file_0002.tsl", false, true},   // a hard link: the victim's second name
    {"movie.avi.bat", true, true},
};

INSTANTIATE_TEST_SUITE_P(Names, PlantedLink, ::testing::ValuesIn(kLinkCases), [](const auto& info) {
  std::string name = std::string(info.param.hardLink ? "hard_link_" : "link_") + info.param.name;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

// A link that leads nowhere yet would create its target when written through.
TEST(PlantedLinkTest, DanglingLinkUnderAPieceNameCreatesNothingAtItsTarget) {
  Planted p;
  prepare(p);
  QString target = p.folder.file(u"elsewhere/created-through-link"_s);
  plantLink(target, p.out() + u"/file_0001.tsl"_s);
  auto files = makeSystemFileServices();
  ASSERT_TRUE(runSplit(*files, settingsFor(p), ChainedForm()).split);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(QFileInfo(p.out() + u"/file_0001.tsl"_s).isSymLink());
}

// Someone who guesses the hidden name a split writes to first finds it taken by their link: the
// split writes under another name and the link and its target stay as they were.
TEST(PlantedLinkTest, LinkUnderTheHiddenWritingNameIsLeftAloneAndNotWrittenThrough) {
  Planted p;
  prepare(p);
  QString pid = QString::number(QCoreApplication::applicationPid());
  QStringList planted;
  for (const char* piece : {"file_0001.tsl", "file_0002.tsl", "file_0003.tsl"}) {
    QString at = p.out() + u"/."_s + QString::fromLatin1(piece) + u"."_s + pid + u"-0.part"_s;
    plantLink(p.victim, at);
    planted.append(at);
  }
  auto files = makeSystemFileServices();
  ASSERT_TRUE(runSplit(*files, settingsFor(p), ChainedForm()).split);
  EXPECT_EQ(readFile(p.victim), kVictimBytes);
  for (const QString& at : planted) EXPECT_EQ(QFileInfo(at).symLinkTarget(), p.victim);
  QString why;
  auto chain =
      followChain(piecesInFolder(p.out()), u"file_0001.tsl"_s, &why);
  ASSERT_TRUE(chain) << why.toStdString();
  EXPECT_EQ(chain->data, p.sourceBytes);
}

// Every mode that writes refuses a link under the name with a message that says so, and leaves
// the link's target as it was; reading through a link is allowed.
TEST(PlantedLinkTest, WritingModesRefuseALinkWithAClearMessage) {
  const struct {
    OpenMode mode;
    const char* name;
  } modes[] = {{OpenMode::kBinaryWrite, "binary write"},
               {OpenMode::kBinaryNew, "binary new"},
               {OpenMode::kOutput, "output"}};
  TempFolder folder;
  QString victim = folder.write(u"victim.txt"_s, kVictimBytes);
  QString link = folder.file(u"TSLTemp.ede"_s);
  plantLink(victim, link);
  auto files = makeSystemFileServices();
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    try {
      OpenFile file = OpenFile::open(*files, link, m.mode);
      file.writeBytes("overwritten");
      file.close();
      ADD_FAILURE() << "opened through the link";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(QString::fromStdString(failure.path()), link);
      if (m.mode != OpenMode::kBinaryNew) {
        EXPECT_EQ(failure.kind(), FailureKind::kLinkedName);
      }
    }
    EXPECT_EQ(readFile(victim), kVictimBytes);
  }
  OpenFile file = OpenFile::open(*files, link, OpenMode::kBinaryRead);
  EXPECT_EQ(QByteArray::fromStdString(file.readAll()), kVictimBytes);
}

// The joiner, in a folder where links and a FIFO were planted.
namespace {

// A folder with a fresh split of `sourceBytes` in it and a file elsewhere that links may lead to.
struct JoinFolder {
  TempFolder folder;
  QByteArray sourceBytes = patternBytes(2500, 8);
  QString victim;

  JoinFolder() { split(); }
  QString out() const { return folder.file(u"tesselon"_s); }
  QString piece(int n) const { return out() + u"/file_000"_s + QString::number(n) + u".tsl"_s; }

  // Joins the chain from its first piece on the system's files; the piece it ended at goes to
  // `endedAt`.
  chain::ChainEnd join(QString* endedAt = nullptr) const {
    auto files = makeSystemFileServices();
    chain::ChainJoiner joiner(*files);
    chain::ChainEnd end = joiner.join(piece(1).toStdString());
    if (endedAt) *endedAt = QString::fromStdString(joiner.state().piecePath);
    return end;
  }

 private:
  void split() {
    SplitSettings s;
    s.source = folder.write(u"movie.avi"_s, sourceBytes).toStdString();
    s.baseName = (u"movie.avi"_s).toStdString();
    s.sizeText = (u"1"_s).toStdString();
    s.outputLocation = folder.path().toStdString();
    auto files = makeSystemFileServices();
    ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
    victim = folder.write(u"elsewhere/victim.txt"_s, kVictimBytes);
  }
};

}  // namespace

// A link under the older joiners' temporary name "TSLTemp.ede" is neither written through nor
// deleted (the program cannot tell that it made it), and the join goes on beside it.
TEST(PlantedLinkTest, JoinLeavesALinkUnderTheOldTemporaryNameAndWritesNothingThroughIt) {
  JoinFolder j;
  plantLink(j.victim, j.out() + u"/TSLTemp.ede"_s);
  EXPECT_EQ(j.join(), chain::ChainEnd::kComplete);
  EXPECT_EQ(readFile(j.victim), kVictimBytes);
  EXPECT_EQ(readFile(j.out() + u"/movie.avi"_s), j.sourceBytes);
  EXPECT_TRUE(QFileInfo(j.out() + u"/TSLTemp.ede"_s).isSymLink());
}

// A link under the rebuilt file's name counts as a taken name: the rebuilt file goes to the
// other name, and the link and its target stay as they were.
TEST(PlantedLinkTest, JoinTakesALinkUnderTheRebuiltNameAsTaken) {
  JoinFolder j;
  plantLink(j.victim, j.out() + u"/movie.avi"_s);
  EXPECT_EQ(j.join(), chain::ChainEnd::kComplete);
  EXPECT_EQ(readFile(j.out() + u"/movie.aviTSL.bak"_s), j.sourceBytes);
  EXPECT_EQ(QFileInfo(j.out() + u"/movie.avi"_s).symLinkTarget(), j.victim);
  EXPECT_EQ(readFile(j.victim), kVictimBytes);
}

// A piece name that is a link leading out of the pieces' folder is not followed, even to a file
// that looks like the piece: the chain is broken there and nothing of that file is joined.
// A link to a file that stands in the folder itself is followed.
TEST(PlantedLinkTest, JoinNeverFollowsAPieceLinkLeadingOutOfTheFolder) {
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "link within the folder" : "link leading out");
    JoinFolder j;
    QByteArray second = readFile(j.piece(2));
    QByteArray secret = second.left(20) + QByteArray(second.size() - 20, 'S');
    QString target = inside ? j.folder.write(u"tesselon/kept-copy.tsl"_s, second)
                            : j.folder.write(u"elsewhere/secret.tsl"_s, secret);
    QFile::remove(j.piece(2));
    plantLink(target, j.piece(2));
    QString endedAt;
    chain::ChainEnd end = j.join(&endedAt);
    if (inside) {
      EXPECT_EQ(end, chain::ChainEnd::kComplete);
      EXPECT_EQ(readFile(j.out() + u"/movie.avi"_s), j.sourceBytes);
      continue;
    }
    EXPECT_EQ(end, chain::ChainEnd::kBroken);
    EXPECT_EQ(endedAt, j.piece(2));
    EXPECT_FALSE(QFileInfo::exists(j.out() + u"/movie.avi"_s));
    for (const QString& name : listFolder(j.out())) {
      QString path = j.out() + u"/"_s + name;
      if (QFileInfo(path).isSymLink()) continue;
      EXPECT_FALSE(readFile(path).contains("SSSSSSSSSS")) << name.toStdString();
    }
  }
}

// A FIFO under a piece's name would block the open for reading until someone writes to it: the
// open refuses it at once instead. If it ever blocks, the test unblocks it and fails.
TEST(PlantedLinkTest, JoinRefusesAFifoUnderAPieceNameWithoutHanging) {
  JoinFolder j;
  QFile::remove(j.piece(2));
  ASSERT_EQ(::mkfifo(QFile::encodeName(j.piece(2)).constData(), 0600), 0);
  auto outcome = std::async(std::launch::async, [&]() -> std::optional<RuntimeFailure> {
    try {
      j.join();
      return std::nullopt;
    } catch (const RuntimeFailure& failure) {
      return failure;
    }
  });
  if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the join hangs on the FIFO";
    int writer = ::open(QFile::encodeName(j.piece(2)).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  const std::optional<RuntimeFailure> failure = outcome.get();
  ASSERT_TRUE(failure.has_value()) << "the join went through the FIFO";
  EXPECT_TRUE(QString::fromStdString(failure->message()).startsWith(j.piece(2)))
      << failure->message();
  EXPECT_EQ(failure->kind(), FailureKind::kFifo);
  EXPECT_FALSE(QFileInfo::exists(j.out() + u"/movie.avi"_s));
}
