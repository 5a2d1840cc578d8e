// Tests of the hidden run files' names and of clearing the leftovers of dead runs, on real files
// and real processes.
#include "platform/run_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <map>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// `name` in the run files' form with the fields as given (so malformed too) and a check that
// fits them.
QString forged(const QString& name, const QString& pid, const QString& tag, const QString& kind) {
  const QString unchecked = u"."_s + name + u".tesselon-"_s + pid + u'-' + tag + u'.' + kind;
  return u"."_s + name + u".tesselon-"_s + pid + u'-' + tag + u'-' +
         QString::number(runfiles::cksum(unchecked.toStdString())) + u'.' + kind;
}

TEST(RunFiles, CksumAgreesWithThePosixProgram) {
  TempFolder folder;
  const QByteArray inputs[] = {{},
                               "a",
                               "hello world\n",
                               patternBytes(255, 1),
                               patternBytes(256, 2),
                               patternBytes(70000, 3),
                               u".動画.avi.tesselon-123-0.restore"_s.toUtf8()};
  for (const QByteArray& bytes : inputs) {
    const QString path = folder.write(u"input"_s, bytes);
    QByteArray out;
    ASSERT_EQ(runProgram(u"cksum"_s, {path}, &out), 0);
    EXPECT_EQ(QString::number(runfiles::cksum(bytes.toStdString())).toUtf8(), out.split(' ').value(0))
        << bytes.size() << " bytes";
  }
}

TEST(RunFiles, AHiddenNameReadsBackAsWhatMadeIt) {
  const QString names[] = {u"movie.avi"_s,
                           u"my movie.avi"_s,
                           u"動画ファイル.avi"_s,
                           u"x.tesselon-1-0-2.part"_s,  // the form's own text inside a name
                           u".bashrc"_s,
                           u"a-b-c"_s,
                           u"𝄞 music.flac"_s};
  struct Case {
    QString tag;
    const char* kind;
    qint64 pid;
  };
  const Case cases[] = {
      {u"0"_s, "part", 1}, {u"12-3"_s, "old", 4242}, {u"0"_s, "restore", 2147483647}};
  for (const QString& name : names) {
    for (const Case& c : cases) {
      const QString hidden = runfiles::hiddenName(name, c.tag, c.kind, c.pid);
      SCOPED_TRACE(hidden.toStdString());
      EXPECT_TRUE(hidden.startsWith(u'.'));
      EXPECT_TRUE(hidden.endsWith(u'.' + QLatin1StringView(c.kind)));
      std::optional<runfiles::RunFile> file = runfiles::parseRunFile(hidden);
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->name, name.toStdString());
      EXPECT_EQ(file->pid, c.pid);
      EXPECT_EQ(file->tag, c.tag.toStdString());
      EXPECT_EQ(file->kind, c.kind);
    }
  }
  // Without a process id, this process's.
  EXPECT_EQ(runfiles::parseRunFile(runfiles::hiddenName(u"a"_s, u"0"_s, "part"))->pid,
            QCoreApplication::applicationPid());
}

TEST(RunFiles, LongNamesAreCutToFitTheSameWayWhateverTheProcess) {
  const QString names[] = {QString(300, u'n'), QString(120, u'動'),
                           QString(80, u'n') + QString::fromUcs4(U"𝄞").repeated(60)};
  for (const QString& name : names) {
    SCOPED_TRACE(name.size());
    const QString kept = runfiles::keptName(name, u"7-999"_s, "restore");
    EXPECT_LT(kept.size(), name.size());
    EXPECT_TRUE(name.startsWith(kept));
    EXPECT_FALSE(kept.back().isHighSurrogate()) << "a character is never cut in two";
    for (qint64 pid : {1LL, 2147483647LL}) {
      const QString hidden = runfiles::hiddenName(name, u"7-999"_s, "restore", pid);
      EXPECT_LE(hidden.toUtf8().size(), runfiles::kLongestName);
      EXPECT_EQ(QString::fromStdString(runfiles::parseRunFile(hidden)->name), kept);
      EXPECT_EQ(QString::fromUtf8(hidden.toUtf8()), hidden) << "valid UTF-8";
    }
  }
  EXPECT_EQ(runfiles::keptName(u"short.avi"_s, u"0"_s, "part"), u"short.avi"_s);
}

TEST(RunFiles, NoOtherNameIsTakenForARunFile) {
  const QString valid = runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "part", 4242);
  const QString check = valid.section(u'-', -1).section(u'.', 0, 0);
  const QString wrongCheck = QString::number(check.toLongLong() ^ 1);
  const QString names[] = {
      // The user's own files of the issue, and earlier versions' form.
      u".bashrc.2024-01-15.old"_s,
      u".notes.20240115-1.part"_s,
      u".movie.avi.4242-0.part"_s,
      u".TSLTemp.ede.99999-1.part"_s,
      u".profile.1-2-3.old"_s,
      u"TSLTemp.ede"_s,
      // Near misses of the form itself.
      QString(valid).replace(check, wrongCheck),
      valid.mid(1),
      QString(valid).replace(u".tesselon-"_s, u".Tesselon-"_s),
      QString(valid).replace(u".part"_s, u".PART"_s),
      valid + u".part"_s,
      valid + u"~"_s,
      QString(valid).replace(u".part"_s, u".tmp"_s),
      forged(u"movie.avi"_s, u"04242"_s, u"0"_s, u"part"_s),
      forged(u"movie.avi"_s, u"0"_s, u"0"_s, u"part"_s),
      forged(u"movie.avi"_s, u"12345678901"_s, u"0"_s, u"part"_s),
      forged(u"movie.avi"_s, u"4242"_s, u"00"_s, u"part"_s),
      forged(u"movie.avi"_s, u"4242"_s, u"1--2"_s, u"part"_s),
      forged(u"movie.avi"_s, u"٤٢"_s, u"0"_s, u"part"_s),  // digits, but not ASCII ones
      QString(valid).replace(u"-0-"_s, u"-"_s),            // no tag
      QString(valid).replace(u"-"_s + check, u"-0"_s + check),
      // The marker must follow a name of at least nothing: "." NAME ".tesselon-".
      u".tesselon-4242-0-"_s +
          QString::number(runfiles::cksum(".tesselon-4242-0.part")) + u".part"_s,
  };
  for (const QString& name : names) {
    EXPECT_FALSE(runfiles::parseRunFile(name).has_value()) << name.toStdString();
  }
  // The forging helper makes the accepted form when every field is right.
  EXPECT_EQ(forged(u"movie.avi"_s, u"4242"_s, u"0"_s, u"part"_s), valid);
  EXPECT_TRUE(runfiles::parseRunFile(forged(u"m"_s, u"7"_s, u"1-20"_s, u"old"_s)).has_value());
}

TEST(RunFiles, OnlyAProcessThatIsGoneCountsAsNotRunning) {
  EXPECT_TRUE(runfiles::processRuns(QCoreApplication::applicationPid()));
  EXPECT_FALSE(runfiles::processRuns(deadPid()));
  EXPECT_TRUE(runfiles::processRuns(0));
  EXPECT_TRUE(runfiles::processRuns(-5));
  EXPECT_TRUE(runfiles::processRuns(4294967296LL)) << "no process id: left alone";
  // What the probe says, with a double of kill(pid, 0).
  struct Case {
    int failure;
    bool runs;
  };
  static int said = 0;
  for (const Case c : {Case{0, true}, Case{EPERM, true}, Case{ESRCH, false}, Case{EINVAL, true}}) {
    said = c.failure;
    EXPECT_EQ(runfiles::processRuns(42, [](std::int64_t) { return said; }), c.runs) << c.failure;
  }
}

// A process of another user exists: kill fails with EPERM, and it runs. As root, the asking
// side becomes "nobody" in a child and asks about its (root) parent; otherwise pid 1 is asked
// about when it is not ours.
TEST(RunFiles, AProcessOfAnotherUserRuns) {
  if (::geteuid() != 0) {
    errno = 0;
    if (::kill(1, 0) == 0 || errno != EPERM) GTEST_SKIP() << "process 1 is this user's";
    EXPECT_TRUE(runfiles::processRuns(1));
    return;
  }
  const pid_t parent = ::getpid();
  const qint64 dead = deadPid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    errno = 0;
    if (::kill(parent, 0) == 0 || errno != EPERM) ::_exit(11);  // not a test of EPERM then
    int code = 0;
    if (!runfiles::processRuns(parent)) code |= 1;
    if (runfiles::processRuns(dead)) code |= 2;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_LT(WEXITSTATUS(status), 10) << "could not become another user";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a process of another user was taken as gone";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a process that is gone was taken as running";
}

TEST(RunFiles, ClearsTheFilesOfDeadRunsAndNothingElse) {
  TempFolder folder;
  const qint64 dead = deadPid();
  const qint64 self = QCoreApplication::applicationPid();
  std::map<QString, QByteArray> kept = {
      {u".bashrc.2024-01-15.old"_s, "export PS1=x\n"},
      {u".notes.20240115-1.part"_s, "my notes"},
      {u".movie.avi."_s + QString::number(dead) + u"-0.part"_s, "old form, dead process"},
      {u".movie.avi."_s + QString::number(dead) + u"-3-1.old"_s, "old form, dead process"},
      {u"TSLTemp.ede"_s, "older joiners' name"},
      {u"tsltemp.ede"_s, "older joiners' name"},
      {u".TSLTemp.ede."_s + QString::number(dead) + u"-0.part"_s, "old form"},
      {forged(u"movie.avi"_s, QString::number(dead), u"0"_s, u"part"_s) + u"~"_s, "near miss"},
      {QString(forged(u"movie.avi"_s, QString::number(dead), u"0"_s, u"part"_s))
           .replace(u".tesselon-"_s, u".TESSELON-"_s),
       "near miss"},
      {runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "part", self), "this run's"},
      {runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "restore", 1), "a running process's"},
      {u"movie.avi"_s, "the user's movie"},
  };
  const QString gone[] = {
      runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "part", dead),
      runfiles::hiddenName(u"movie.avi.bat"_s, u"2-0"_s, "old", dead),
      runfiles::hiddenName(u"movie.avi"_s, u"0"_s, "restore", dead),
      runfiles::hiddenName(QString(300, u'n'), u"4-0"_s, "part", dead),
  };
  for (const auto& [name, bytes] : kept) folder.write(name, bytes);
  for (const QString& name : gone) folder.write(name, "left by a dead run");
  // A link under a dead run's name was planted: it stays, and so does its target.
  const QString victim = folder.write(u"victim"_s, "the link's target");
  const QString link = runfiles::hiddenName(u"link"_s, u"0"_s, "part", dead);
  ASSERT_TRUE(QFile::link(victim, folder.file(link)));

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, folder.path());

  for (const auto& [name, bytes] : kept) {
    EXPECT_EQ(readFile(folder.file(name)), bytes) << name.toStdString();
  }
  for (const QString& name : gone)
    EXPECT_FALSE(QFile::exists(folder.file(name))) << name.toStdString();
  EXPECT_TRUE(QFileInfo(folder.file(link)).isSymLink());
  EXPECT_EQ(readFile(victim), "the link's target");
  EXPECT_EQ(listFolder(folder.path()).size(), qsizetype(kept.size()) + 2);
}

}  // namespace
