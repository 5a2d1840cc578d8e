// The POSIX restore script under kills and power cuts, run by real shells on real pieces: a
// killed run's copy is cleared by the next run of the script or of the program (never a copy
// of a process that still runs, another user's included), and the rebuilt file is flushed
// before it gets its name and its folder after, before the script says it is done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "integrity/sha256.h"
#include "platform/run_files.h"
#include "split/restore_scripts.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// dash and bash where installed, else the system's sh.
QStringList shells() {
  QStringList found;
  for (const QString& shell : {u"/usr/bin/dash"_s, u"/usr/bin/bash"_s}) {
    if (QFileInfo(shell).isExecutable()) found << shell;
  }
  if (found.isEmpty()) found << u"/bin/sh"_s;
  return found;
}

// Pieces of 2000 bytes of a 7000-byte source in `folder`/out, with the script for `target`
// (checking the source's SHA-256) as out/restore.sh.
struct PieceSet {
  explicit PieceSet(const QString& target_ = u"t"_s) : target(target_) {
    out = folder.file(u"out"_s);
    std::vector<restore::ScriptPiece> pieces;
    for (int n = 1; n <= 4; ++n) {
      const QString name = u"file_000"_s + QString::number(n) + u".tsl"_s;
      const QByteArray bytes = source.mid((n - 1) * 2000, 2000);
      folder.write(u"out/"_s + name, bytes);
      pieces.push_back({name.toStdString(), bytes.size()});
    }
    folder.write(u"out/restore.sh"_s,
                 QByteArray::fromStdString(restore::shScript(
                     target.toStdString(), pieces, integrity::sha256Of(source.toStdString()))));
  }

  // Puts the programs of `fakes` (name and shell text) first on the PATH of run().
  void fake(const std::map<QString, QByteArray>& fakes) {
    for (const auto& [name, text] : fakes) {
      const QString path = folder.write(u"fakes/"_s + name, "#!/bin/sh\n" + text);
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther);
    }
  }

  // Runs the script with `shell`, started by `before` (a program and its arguments) if given.
  // The shell runs below a plain sh that reports its end as an exit status (128 + the signal),
  // so that a script killed on purpose is a result and not a crash of the program run.
  int run(const QString& shell, const QStringList& before = {}) {
    out_.clear();
    err_.clear();
    QStringList arguments = {u"PATH="_s + folder.file(u"fakes:"_s) + qEnvironmentVariable("PATH")};
    arguments << before << u"/bin/sh"_s << u"-c"_s << u"\"$@\"; exit $?"_s << u"sh"_s << shell
              << u"restore.sh"_s;
    return runProgram(u"/usr/bin/env"_s, arguments, &out_, &err_, out);
  }

  // The copies of restore runs in the folder.
  QStringList copies() const {
    QStringList found;
    for (const QString& name : listFolder(out)) {
      std::optional<runfiles::RunFile> file = runfiles::parseRunFile(name);
      if (file && file->kind == "restore") found << name;
    }
    return found;
  }

  QString out_text() const { return QString::fromUtf8(out_); }

  TempFolder folder;
  QString target;
  QString out;
  QByteArray source = patternBytes(7000, 31);
  QByteArray out_;
  QByteArray err_;
};

// A `cat` that copies the first 100 bytes of the first piece and then kills the shell that
// runs the script, as kill -9 would mid-copy.
const QByteArray kKillingCat = "head -c 100 \"$2\"; kill -KILL $PPID; exit 0\n";

TEST(RestoreScriptLeftovers, AKilledRunLeavesACopyThatTheNextRunClears) {
  for (const QString& shell : shells()) {
    // A long name is cut in the copy's name as the program cuts it.
    for (const QString& target : {u"movie.avi"_s, QString(246, u'n') + u".avi"_s}) {
      SCOPED_TRACE((shell + u" / "_s + QString::number(target.size())).toStdString());
      PieceSet set(target);
      set.fake({{u"cat"_s, kKillingCat}});
      EXPECT_NE(set.run(shell), 0);
      const QStringList left = set.copies();
      ASSERT_EQ(left.size(), 1) << listFolder(set.out).join(u" | "_s).toStdString();
      EXPECT_EQ(QFileInfo(set.out + u'/' + left[0]).size(), 100);
      EXPECT_FALSE(runfiles::processRuns(runfiles::parseRunFile(left[0])->pid));
      EXPECT_FALSE(QFile::exists(set.out + u'/' + target));

      QFile::remove(set.folder.file(u"fakes/cat"_s));
      ASSERT_EQ(set.run(shell), 0) << set.err_.toStdString();
      EXPECT_EQ(integrity::sha256Of(readFile(set.out + u'/' + target)),
                integrity::sha256Of(set.source));
      EXPECT_TRUE(set.out_text().contains(u"SHA-256 が元のファイルと一致しました"_s));
      EXPECT_EQ(listFolder(set.out).size(), 4 + 1 + 1) << "pieces, script, rebuilt file";
    }
  }
}

TEST(RestoreScriptLeftovers, TheProgramClearsACopyThatAKilledRunLeft) {
  PieceSet set;
  set.fake({{u"cat"_s, kKillingCat}});
  EXPECT_NE(set.run(shells().front()), 0);
  ASSERT_EQ(set.copies().size(), 1);
  const QStringList others = listFolder(set.out).filter(QRegularExpression(u"^[^.]"_s));
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, set.out);
  EXPECT_EQ(set.copies(), QStringList());
  EXPECT_EQ(listFolder(set.out), others);
}

// Copies under the id of a process that runs stay: one of this user's, and one of another user
// (for which kill fails with EPERM). As root the script runs as "nobody" for that, so that
// process 1 is another user's; a copy of a process that is gone goes.
TEST(RestoreScriptLeftovers, ACopyOfAProcessThatRunsStaysWhoeverItBelongsTo) {
  const bool root = ::geteuid() == 0;
  QStringList asOther;
  if (root) {
    asOther = {u"/usr/bin/setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};
    if (!QFileInfo(asOther[0]).isExecutable()) GTEST_SKIP() << "setpriv is not installed";
  } else if (::kill(1, 0) == 0) {
    GTEST_SKIP() << "process 1 is this user's";
  }
  for (const QString& shell : shells()) {
    SCOPED_TRACE(shell.toStdString());
    PieceSet set;
    // The copy of a dead run: the id of a killed script.
    set.fake({{u"cat"_s, kKillingCat}});
    EXPECT_NE(set.run(shell), 0);
    QFile::remove(set.folder.file(u"fakes/cat"_s));
    const QStringList dead = set.copies();
    ASSERT_EQ(dead.size(), 1);
    const QString otherUsers = runfiles::hiddenName(set.target, u"0"_s, "restore", 1);
    const QString running = runfiles::hiddenName(set.target, u"0"_s, "restore", ::getpid());
    set.folder.write(u"out/"_s + otherUsers, "process 1's");
    set.folder.write(u"out/"_s + running, "a running process's");
    if (root) {
      for (const QString& path : {set.folder.path(), set.out}) {
        QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
      }
    }
    ASSERT_EQ(set.run(shell, asOther), 0) << set.err_.toStdString();
    EXPECT_EQ(readFile(set.out + u'/' + set.target), set.source);
    EXPECT_EQ(readFile(set.out + u'/' + otherUsers), "process 1's")
        << "a process of another user was taken as gone";
    EXPECT_EQ(readFile(set.out + u'/' + running), "a running process's");
    EXPECT_FALSE(QFile::exists(set.out + u'/' + dead[0]));
  }
}

// A `sync` that says on stdout what it was given and whether the rebuilt file has its name yet,
// so that its lines and the script's message come in the order they happened. `takesFiles`: it
// answers --help as coreutils' sync, which takes files, does; otherwise it is POSIX's, which
// ignores its operands. `fails`: it exits 1.
QByteArray fakeSync(bool takesFiles, bool fails) {
  QByteArray text;
  if (takesFiles)
    text += "case $1 in --help) echo 'Usage: sync [OPTION] [FILE]...'; exit 0;; esac\n";
  text +=
      "if [ -e ./t ]; then state=named; else state=unnamed; fi\n"
      "size=\n"
      "if [ $# -gt 0 ] && [ -f \"$1\" ]; then size=\" $(($(wc -c <\"$1\")))\"; fi\n"
      "echo \"sync($#) $* $state$size\"\n";
  text += fails ? "exit 1\n" : "exit 0\n";
  return text;
}

TEST(RestoreScriptFlush, DataBeforeTheNameFolderAfterItThenTheMessage) {
  const QString done = u"「t」を復元しました（SHA-256 が元のファイルと一致しました）。"_s;
  for (const QString& shell : shells()) {
    for (bool takesFiles : {true, false}) {
      SCOPED_TRACE((shell + (takesFiles ? u" / sync FILE"_s : u" / POSIX sync"_s)).toStdString());
      PieceSet set;
      set.fake({{u"sync"_s, fakeSync(takesFiles, false)}});
      ASSERT_EQ(set.run(shell), 0) << set.err_.toStdString();
      QStringList lines = set.out_text().split(u'\n', Qt::SkipEmptyParts);
      ASSERT_EQ(lines.size(), 3) << set.out_text().toStdString();
      if (takesFiles) {
        // "sync(1) ./.t.tesselon-PID-0-CHECK.restore unnamed 7000": the whole copy, unnamed.
        const QStringList words = lines[0].split(u' ');
        ASSERT_EQ(words.size(), 4) << lines[0].toStdString();
        EXPECT_EQ(words[0], u"sync(1)"_s);
        EXPECT_TRUE(words[1].startsWith(u"./"_s));
        EXPECT_TRUE(runfiles::parseRunFile(words[1].mid(2)).has_value()) << lines[0].toStdString();
        EXPECT_EQ(words[2] + u' ' + words[3], u"unnamed 7000"_s);
        EXPECT_EQ(lines[1], u"sync(1) . named"_s);
      } else {
        EXPECT_EQ(lines[0], u"sync(0)  unnamed"_s);
        EXPECT_EQ(lines[1], u"sync(0)  named"_s);
      }
      EXPECT_EQ(lines[2], done);
      EXPECT_EQ(readFile(set.out + u"/t"_s), set.source);
      EXPECT_EQ(set.copies(), QStringList());
    }
  }
}

TEST(RestoreScriptFlush, AFlushThatFailsStopsTheRestoreAndLeavesNothing) {
  for (const QString& shell : shells()) {
    for (bool takesFiles : {true, false}) {
      SCOPED_TRACE((shell + (takesFiles ? u" / sync FILE"_s : u" / POSIX sync"_s)).toStdString());
      PieceSet set;
      const QStringList before = listFolder(set.out);
      set.fake({{u"sync"_s, fakeSync(takesFiles, true)}});
      EXPECT_NE(set.run(shell), 0);
      EXPECT_FALSE(set.out_text().contains(u"復元しました"_s)) << set.out_text().toStdString();
      EXPECT_TRUE(QString::fromUtf8(set.err_).contains(u"ディスクに書き出せませんでした"_s))
          << set.err_.toStdString();
      EXPECT_EQ(listFolder(set.out), before);
    }
  }
}

}  // namespace
