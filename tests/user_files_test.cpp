// The user's own files in an output folder survive every run, byte for byte, whatever their names
// look like, while the leftovers of dead runs are cleared: joins and splits (both forms) through
// tesselon-cli and through the window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <functional>
#include <map>

#include "app/form1.h"
#include "platform/run_files.h"
#include "tests/sanitizer.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// A folder with the user's files in it (hidden names that look like run files among them) and
// files under the names that dead runs of this program leave.
struct PlantedFolder {
  explicit PlantedFolder(const TempFolder& folder, const QString& sub) : path(folder.file(sub)) {
    QDir().mkpath(path);
    const QString dead = QString::number(deadPid());
    const QString wrongCheck = [&] {
      QString valid = runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "part", dead.toLongLong());
      const QString check = valid.section(u'-', -1).section(u'.', 0, 0);
      return valid.replace(u"-"_s + check + u'.',
                           u"-"_s + QString::number(check.toUInt() ^ 4) + u'.');
    }();
    users = {
        {u".bashrc.2024-01-15.old"_s, "export EDITOR=vi\n"},
        {u".notes.20240115-1.part"_s, "notes of the day"},
        {u".profile.1-2.old"_s, "profile"},
        {u".cache.123-45.part"_s, "cache"},
        // Names of the form that earlier versions gave their files, for a process that is gone:
        // they cannot be told from a user's.
        {u".movie.avi."_s + dead + u"-0.part"_s, "earlier form"},
        {u".file_0001.tsl."_s + dead + u"-2-0.old"_s, "earlier form"},
        {u".TSLTemp.ede."_s + dead + u"-0.part"_s, "earlier form"},
        {u"TSLTemp.ede"_s, "the older joiners' temporary name"},
        {u"tsltemp.EDE"_s, "the older joiners' temporary name, other letters"},
        {wrongCheck, "the form, but its check does not hold"},
        {u".movie.avi.tesselon-"_s + dead + u"-0.part"_s, "the marker without a check"},
        {u"holiday.jpg"_s, "a visible file"},
    };
    for (const auto& [name, bytes] : users) write(name, bytes);
    for (const char* kind : {"part", "old", "restore"}) {
      const QString name = runfiles::hiddenName(u"movie.avi"_s, u"0"_s, kind, dead.toLongLong());
      deadRuns.append(name);
      write(name, "left by a run that was killed");
    }
  }

  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(path + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
  }

  // Every planted file of the user is there with its bytes, every dead run's file is gone.
  void expectUsersKeptAndLeftoversCleared() const {
    for (const auto& [name, bytes] : users) {
      EXPECT_EQ(readFile(path + u'/' + name), bytes) << name.toStdString();
    }
    for (const QString& name : deadRuns) {
      EXPECT_FALSE(QFile::exists(path + u'/' + name)) << name.toStdString();
    }
  }

  QString path;
  std::map<QString, QByteArray> users;
  QStringList deadRuns;
};

struct SplitRun {
  const char* what;
  std::function<void(const TempFolder&, const QString& source)> split;
  QStringList made;  // the names the split gives its files
};

void cliSplit(const TempFolder& folder, const QString& source, const QStringList& options) {
  QByteArray out, err;
  ASSERT_EQ(runProgram(kCli,
                       QStringList{u"split"_s, u"--size"_s, u"1"_s} + options +
                           QStringList{u"--out"_s, folder.path(), source},
                       &out, &err),
            0)
      << err.toStdString();
}

void windowSplit(const TempFolder& folder, const QString& source, bool selfRestoring) {
  auto services = std::make_unique<RecordingWindowServices>();
  RecordingWindowServices& shown = *services;
  Form1 form(std::move(services));
  form.File1_OLEDragDrop({source});
  form.area->setText(folder.path() + u'/');
  form.size->setText(u"1"_s);
  (selfRestoring ? form.tanj : form.tsl)->setChecked(true);
  form.Command1->click();
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.messages[0].text, u"完了しました。"_s);
}

const QStringList kChain = {u"file_0001.tsl"_s, u"file_0005.tsl"_s};
const QStringList kSelfRestoring = {u"file_0001.tsl"_s, u"movie.avi.bat"_s, u"movie.avi.sh"_s};

TEST(UserFiles, SurviveASplitWhileDeadRunsLeftoversGo) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  const SplitRun runs[] = {
      {"tesselon-cli split", [](auto& f, auto& s) { cliSplit(f, s, {}); }, kChain},
      {"tesselon-cli split --self-restoring",
       [](auto& f, auto& s) { cliSplit(f, s, {u"--self-restoring"_s}); }, kSelfRestoring},
      {"the window's split", [](auto& f, auto& s) { windowSplit(f, s, false); }, kChain},
      {"the window's self-restoring split", [](auto& f, auto& s) { windowSplit(f, s, true); },
       kSelfRestoring},
  };
  for (const SplitRun& run : runs) {
    SCOPED_TRACE(run.what);
    TempFolder folder;
    const QByteArray bytes = patternBytes(4500, 21);
    const QString source = folder.write(u"movie.avi"_s, bytes);
    PlantedFolder planted(folder, u"tesselon"_s);
    run.split(folder, source);
    const QStringList names = listFolder(planted.path);
    for (const QString& made : run.made) EXPECT_TRUE(names.contains(made)) << made.toStdString();
    planted.expectUsersKeptAndLeftoversCleared();
  }
}

TEST(UserFiles, SurviveAJoinWhileDeadRunsLeftoversGo) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  struct Join {
    const char* what;
    std::function<void(const QString& firstPiece)> join;
  };
  const Join joins[] = {
      {"tesselon-cli join",
       [](const QString& first) {
         QByteArray err;
         EXPECT_EQ(runProgram(kCli, {u"join"_s, first}, nullptr, &err), 0) << err.toStdString();
       }},
      {"the window's start-up with the first piece",
       [](const QString& first) {
         auto services = std::make_unique<RecordingWindowServices>();
         RecordingWindowServices& shown = *services;
         Form1 form(std::move(services));
         EXPECT_FALSE(form.Form_Load(first));
         ASSERT_EQ(shown.messages.size(), 1u);
         EXPECT_EQ(shown.messages[0].text.section(u'\n', 0, 1),
                   u"完了しました。\n作成したファイル: movie.avi"_s);
       }},
  };
  for (const Join& j : joins) {
    SCOPED_TRACE(j.what);
    TempFolder folder;
    const QByteArray bytes = patternBytes(4500, 22);
    const QString source = folder.write(u"movie.avi"_s, bytes);
    cliSplit(folder, source, {});
    PlantedFolder planted(folder, u"tesselon"_s);
    j.join(planted.path + u"/file_0001.tsl"_s);
    EXPECT_EQ(readFile(planted.path + u"/movie.avi"_s), bytes);
    planted.expectUsersKeptAndLeftoversCleared();
  }
}

}  // namespace

namespace {

// A chain whose end piece gives the older joiners' temporary name in other letters: join and
// verify refuse it (an older joiner starting in that folder would delete the rebuilt file), and
// the join writes nothing and leaves a file under that name as it was.
TEST(UserFiles, AChainThatWouldRebuildTheOlderTemporaryNameIsRefused) {
  TempFolder folder;
  const QString source = folder.write(u"TSLTEMP.xyz"_s, patternBytes(2500, 23));
  cliSplit(folder, source, {u"--no-checksum"_s});
  const QString out = folder.file(u"tesselon"_s);
  QByteArray end = readFile(out + u"/file_0003.tsl"_s);
  ASSERT_TRUE(end.startsWith("TSE0011TSLTEMP.xyz"));
  end.replace(7, 11, "tsltemp.EDE");
  folder.write(u"tesselon/file_0003.tsl"_s, end);
  folder.write(u"tesselon/TSLTemp.ede"_s, "the user's own");
  const QStringList before = listFolder(out);
  for (const QString& command : {u"join"_s, u"verify"_s}) {
    QByteArray err;
    EXPECT_EQ(runProgram(kCli, {command, out + u"/file_0001.tsl"_s}, nullptr, &err), 1)
        << command.toStdString();
    EXPECT_TRUE(QString::fromUtf8(err).contains(u"file_0003.tsl"_s)) << err.toStdString();
  }
  EXPECT_EQ(listFolder(out), before);
  EXPECT_EQ(readFile(out + u"/TSLTemp.ede"_s), "the user's own");
}

}  // namespace
