// The shell restore script run by real shells on real pieces (restore_scripts_text_test.cpp
// holds the scripts' texts).
#include "split/restore_scripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/failure.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using restore::ScriptPiece;

// Shells a restore is tried with: the system's sh and, where installed, bash.
QStringList shells() {
  // The system's sh is listed without a check because the restore must work with it. bash is
  // looked for first, so a machine without it runs fewer rounds instead of failing.
  QStringList found = {u"/bin/sh"_s};
  if (QFileInfo(u"/bin/bash"_s).isExecutable()) found << u"/bin/bash"_s;
  return found;
}

// Pieces of `source` of `pieceBytes` each (the last holding the rest, possibly nothing), named
// by `nameOf`, written into `folder` with the shell script for `target` beside them.
struct Layout {
  // Path of the written script as folder.write gives it. One test runs it from another working
  // folder, so it has to stay valid there.
  QString script;
  std::vector<ScriptPiece> pieces;
};
// The script is written last, from the lengths the pieces had when cut. A test that spoils a piece
// afterwards therefore leaves a script that still expects the original lengths and, when given,
// the original digest.
Layout writePieces(const TempFolder& folder, const QString& sub, const QByteArray& source,
                   qint64 pieceBytes, const std::function<QString(int)>& nameOf,
                   const QString& target,
                   const std::optional<integrity::Digest>& expected = std::nullopt) {
  Layout layout;
  qint64 at = 0;
  // Ends at the first piece shorter than pieceBytes, so a source that divides evenly gets an extra
  // empty one: 6000 by 2000 gives 2000, 2000, 2000, 0. pieceBytes must be above zero; with 0 no
  // piece would ever be shorter and the loop would not end.
  for (int n = 1;; ++n) {
    qint64 bytes = std::min(pieceBytes, source.size() - at);
    folder.write(sub + u"/"_s + nameOf(n), source.mid(at, bytes));
    layout.pieces.push_back({nameOf(n).toStdString(), bytes});
    at += bytes;
    if (bytes < pieceBytes) break;
  }
  layout.script = folder.write(
      sub + u"/restore.sh"_s,
      QByteArray::fromStdString(restore::shScript(target.toStdString(), layout.pieces, expected)));
  return layout;
}

struct ScriptRun {
  // Starts as a failure, so a result that was never filled in cannot pass for a success.
  int code = -1;
  QByteArray out;
  QByteArray err;
};
// A bare script name is found through workingFolder. With "restore.sh" the shell's $0 holds no
// folder and the script falls back on the current one, while a full path makes it use the folder
// named in $0.
ScriptRun runScript(const QString& shell, const QString& script, const QString& workingFolder) {
  ScriptRun run;
  run.code = runProgram(shell, {script}, &run.out, &run.err, workingFolder);
  return run;
}

QString pieceName(const QString& prefix, int n, const QString& extension) {
  // Pads to at least four digits and never cuts longer numbers: "file_", 7 and ".tsl" give
  // "file_0007.tsl".
  return prefix + QString::number(n).rightJustified(4, u'0') + extension;
}

TEST(ShScript, RebuildsTheSourceWhateverTheNamesHold) {
  // Each name aims at a different slip in quoting: command substitution, separators, a leading
  // dash read as an option, wildcards, and a final line break, which $(...) would strip. The last
  // name's two characters, cut down to 16 bits, would turn into a colon (3A) and a backslash (5C).
  const QString hostile[] = {
      u"movie.avi"_s,
      u"my movie.avi"_s,
      u"it's a 'movie'.avi"_s,
      u"say \"hi\".avi"_s,
      u"$(touch pwned).avi"_s,
      u"`touch pwned`.avi"_s,
      u"a;touch pwned;.avi"_s,
      u"a&touch pwned&.avi"_s,
      u"100%.avi"_s,
      u"-rf.avi"_s,
      u"-"_s,
      u"--"_s,
      u"動画 ファイル.avi"_s,
      u"*"_s,
      u"$HOME ~ \\n"_s,
      u"line\nbreak\n"_s,
      u"tab\there|x>y<z"_s,
      u"\U0001003A\U0001005C.avi"_s,
  };
  // Cut by 3000 this makes four pieces of 3000, 3000, 3000 and 1007 bytes, the 4 in the count of
  // names below.
  const QByteArray source = patternBytes(10007, 3);
  for (const QString& shell : shells()) {
    for (const QString& name : hostile) {
      SCOPED_TRACE((shell + u" / "_s + name).toStdString());
      TempFolder folder;
      // The pieces carry the hostile text too, and one begins with "-".
      Layout layout = writePieces(
          folder, u"out"_s, source, 3000,
          [&](int n) { return pieceName(u"-"_s + name + u" "_s, n, u"'"_s); }, name);
      ScriptRun run = runScript(shell, u"restore.sh"_s, folder.file(u"out"_s));
      ASSERT_EQ(run.code, 0) << run.err.toStdString();
      EXPECT_EQ(readFile(folder.file(u"out/"_s + name)), source);
      QStringList names = listFolder(folder.file(u"out"_s));
      EXPECT_EQ(names.size(), 4 + 1 + 1)
          << names.join(u" | "_s).toStdString();  // pieces, script, file
      // Compares whole names, so the pieces whose names contain the word do not match. A file
      // called exactly this appears when the shell has run part of a name as a command.
      EXPECT_FALSE(names.contains(u"pwned"_s));
      // The success message has to show the name unchanged too, including its line breaks and
      // backslashes.
      EXPECT_TRUE(QString::fromUtf8(run.out).contains(name)) << run.out.toStdString();
    }
  }
}

// The space in the folder's name also tests that the script quotes the folder it takes from $0.
TEST(ShScript, RebuildsBesideItselfWhenRunFromElsewhere) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 4);
  Layout layout = writePieces(
      folder, u"pieces dir"_s, source, 2000,
      [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"x.bin"_s);
  QDir().mkpath(folder.file(u"elsewhere"_s));
  ScriptRun run = runScript(u"/bin/sh"_s, layout.script, folder.file(u"elsewhere"_s));
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(readFile(folder.file(u"pieces dir/x.bin"_s)), source);
  // An empty working folder shows that neither the result nor a leftover was written where the
  // shell was started.
  EXPECT_TRUE(listFolder(folder.file(u"elsewhere"_s)).isEmpty());
}

TEST(ShScript, RebuildsAnEmptyLastPieceAndThousandsOfPieces) {
  struct Case {
    qint64 sourceBytes;
    qint64 pieceBytes;
  };
  // An exact multiple of the piece size ends with an empty piece; 5000 pieces need many groups.
  for (Case c : {Case{6000, 2000}, Case{2000, 2000}, Case{5000, 1}}) {
    SCOPED_TRACE(c.sourceBytes);
    TempFolder folder;
    const QByteArray source = patternBytes(c.sourceBytes, 5);
    Layout layout = writePieces(
        folder, u"out"_s, source, c.pieceBytes,
        [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"t"_s);
    // Checks the cases themselves: all three sizes divide evenly, so the last piece must be empty,
    // and 5000 bytes by 1 make 5001 pieces.
    EXPECT_EQ(layout.pieces.back().bytes, 0);
    ScriptRun run = runScript(u"/bin/sh"_s, u"restore.sh"_s, folder.file(u"out"_s));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(folder.file(u"out/t"_s)), source);
  }
}

// What a failed restore must leave: the folder as it was before the run.
TEST(ShScript, StopsWithAMessageAndLeavesNothingWhenItCannotRebuild) {
  struct Case {
    const char* what;
    // Runs after the pieces and the script are written, so the script knows nothing of the change.
    std::function<void(const TempFolder&)> spoil;
    QString message;
  };
  // The sound pieces are 2000, 2000 and 1000 bytes. The "short" text brings the total to 3005 and
  // the 2500 bytes in place of the last piece bring it to 6500, both against an expected 5000. A
  // dangling link counts as an existing target although a plain existence test, which follows
  // links, would say there is nothing.
  const Case cases[] = {
      {"missing piece", [](const TempFolder& f) { QFile::remove(f.file(u"out/file_0002.tsl"_s)); },
       u"分割ファイル「file_0002.tsl」が見つかりません。"_s},
      {"short piece", [](const TempFolder& f) { f.write(u"out/file_0001.tsl"_s, "short"); },
       u"バイトになりません"_s},
      {"long piece",
       [](const TempFolder& f) { f.write(u"out/file_0003.tsl"_s, patternBytes(2500)); },
       u"バイトになりません"_s},
      {"folder for a piece",
       [](const TempFolder& f) {
         // The file has to go first, as a folder cannot be made under a name in use. The name then
         // exists but is no regular file, so testing for mere existence would let it through.
         QFile::remove(f.file(u"out/file_0003.tsl"_s));
         QDir().mkpath(f.file(u"out/file_0003.tsl"_s));
       },
       u"分割ファイル「file_0003.tsl」が見つかりません。"_s},
      {"target exists", [](const TempFolder& f) { f.write(u"out/-t x"_s, "keep me"); },
       u"「-t x」がすでにあります。"_s},
      {"target is a dangling link",
       [](const TempFolder& f) { QFile::link(u"nowhere"_s, f.file(u"out/-t x"_s)); },
       u"「-t x」がすでにあります。"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writePieces(
        folder, u"out"_s, patternBytes(5000, 6), 2000,
        [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"-t x"_s);
    c.spoil(folder);
    // Taken after the spoiling, so the comparison below is with the spoiled folder and shows what
    // the run itself changed.
    const QStringList before = listFolder(folder.file(u"out"_s));
    // QFileInfo::exists follows links, so for the dangling link this stays empty and the content
    // check below is skipped; the folder listing covers that case.
    const QByteArray kept = QFileInfo::exists(folder.file(u"out/-t x"_s))
                                ? readFile(folder.file(u"out/-t x"_s))
                                : QByteArray();
    ScriptRun run = runScript(u"/bin/sh"_s, u"restore.sh"_s, folder.file(u"out"_s));
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.message)) << run.err.toStdString();
    EXPECT_EQ(listFolder(folder.file(u"out"_s)), before);
    if (!kept.isEmpty()) {
      EXPECT_EQ(readFile(folder.file(u"out/-t x"_s)), kept);
    }
  }
}

// The planting relies on the script setting its temporary name in lines that begin with "keep="
// and "part=" and make sense when evaluated alone. Should those lines change form, part stays
// empty, nothing is planted, and the test fails at its assertion instead of passing without having
// tested anything.
TEST(ShScript, RefusesToWriteThroughALinkPlantedUnderItsTemporaryName) {
  // The temporary name comes from the shell's process id, so whoever shares the folder can
  // plant a link under it before the script runs. Here the planting shell takes the name from
  // the script's own line, plants the link, says its name and becomes the shell that runs the
  // script, keeping its process id.
  const QString plantThenRun =
      u"eval \"$(grep -e '^keep=' -e '^part=' restore.sh)\" && [ -n \"$part\" ] &&"
      u" ln -s -- \"$1\" \"$part\" &&"
      u" printf '%s\\n' \"$part\" && exec \"$0\" restore.sh"_s;
  for (const QString& shell : shells()) {
    SCOPED_TRACE(shell.toStdString());
    TempFolder folder;
    // Lies beside the pieces' folder, not in it, so a change to it can come only through the link.
    const QString victim = folder.write(u"victim"_s, "a file outside the pieces' folder");
    writePieces(
        folder, u"out"_s, patternBytes(5000, 9), 2000,
        [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"t"_s);
    ScriptRun run;
    // After -c and its text, the next arguments become $0 and $1: the shell to exec and the file
    // the link points to. exec keeps the process id, so the name worked out beforehand is the one
    // the script arrives at.
    run.code = runProgram(shell, {u"-c"_s, plantThenRun, shell, victim}, &run.out, &run.err,
                          folder.file(u"out"_s));
    // The planting shell prints the name before it execs, so it is the first line, ahead of
    // anything the script says. It is empty when a step before the printing failed.
    const QString planted = QString::fromUtf8(run.out).section(u'\n', 0, 0);
    ASSERT_FALSE(planted.isEmpty()) << "no link was planted: " << run.err.toStdString();
    EXPECT_NE(run.code, 0) << run.out.toStdString();
    // A redirection that followed the link would have emptied or overwritten this file, which the
    // exit code alone would not show.
    EXPECT_EQ(readFile(victim), "a file outside the pieces' folder");
    EXPECT_FALSE(listFolder(folder.file(u"out"_s)).contains(u"t"_s));
  }
}

// Runs the script with the programs of `fakes` (name and shell text) found before the system's.
ScriptRun runWithFakes(const TempFolder& folder, const std::map<QString, QByteArray>& fakes) {
  // The fakes lie beside the pieces' folder, so they do not show up in the listings that tests
  // compare.
  for (const auto& [name, text] : fakes) {
    QString path = folder.write(u"fakes/"_s + name, "#!/bin/sh\n" + text);
    // A search through PATH needs the execute permission; without it the shell would pass over the
    // fake and run the system's program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  ScriptRun run;
  // env takes the leading NAME=value argument as a setting for the program it starts. The colon
  // after "fakes" joins that folder to the inherited PATH, so programs without a fake are still
  // found.
  run.code = runProgram(u"/usr/bin/env"_s,
                        {u"PATH="_s + folder.file(u"fakes:"_s) + qEnvironmentVariable("PATH"),
                         u"/bin/sh"_s, u"restore.sh"_s},
                        &run.out, &run.err, folder.file(u"out"_s));
  return run;
}

// The fake ln fails as it would on such a file system, which forces the script onto its other way
// of naming the file. The target "-t" would be read as an option by ln or mv if it were passed
// bare.
TEST(ShScript, RenamesWhereTheFileSystemHasNoHardLinks) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 7);
  writePieces(
      folder, u"out"_s, source, 2000, [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); },
      u"-t"_s);
  ScriptRun run =
      runWithFakes(folder, {{u"ln"_s, "echo 'ln: Operation not permitted' >&2; exit 1\n"}});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(readFile(folder.file(u"out/-t"_s)), source);
  // Three pieces, the script and the file: the temporary name must be gone after the rename.
  EXPECT_EQ(listFolder(folder.file(u"out"_s)).size(), 3 + 1 + 1);
}

// With both ln and mv failing, there is no way left to give the file its name. The script must
// then not print its success message and must remove what it had built.
TEST(ShScript, ReportsAFailedRenameAsAFailure) {
  TempFolder folder;
  writePieces(
      folder, u"out"_s, patternBytes(5000, 7), 2000,
      [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"t"_s);
  const QStringList before = listFolder(folder.file(u"out"_s));
  ScriptRun run = runWithFakes(folder, {{u"ln"_s, "exit 1\n"}, {u"mv"_s, "exit 1\n"}});
  EXPECT_NE(run.code, 0);
  EXPECT_FALSE(run.out.contains("復元しました")) << run.out.toStdString();
  EXPECT_EQ(listFolder(folder.file(u"out"_s)), before);
}

TEST(ShScript, AFailedOrInterruptedCopyLeavesNoFileThatLooksComplete) {
  struct Case {
    const char* what;
    QByteArray fakeCat;
  };
  // The fakes read "$2", so they rely on the script passing cat one argument before the first
  // piece. The two that signal $PPID, the shell that started them, then exit with 0, so the copy
  // itself reports no error and the signal is what has to be handled.
  const Case cases[] = {
      {"disk full half-way",
       "head -c 100 \"$2\"; echo 'cat: No space left on device' >&2; exit 1\n"},
      {"terminated half-way", "head -c 100 \"$2\"; kill -TERM $PPID; exit 0\n"},
      {"hung up half-way", "head -c 100 \"$2\"; kill -HUP $PPID; exit 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writePieces(
        folder, u"out"_s, patternBytes(5000, 8), 2000,
        [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); }, u"t"_s);
    const QStringList before = listFolder(folder.file(u"out"_s));
    ScriptRun run = runWithFakes(folder, {{u"cat"_s, c.fakeCat}});
    EXPECT_NE(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(listFolder(folder.file(u"out"_s)), before);
  }
}

// A folder of links to the programs the script needs besides the shell's own commands, and to
// `extra` of the checking programs: a PATH that holds nothing else.
QString reducedPath(const TempFolder& folder, const QStringList& extra) {
  // Call this once per TempFolder: QFile::link fails when the link is there already, which a
  // second call would report.
  QDir().mkpath(folder.file(u"bin"_s));
  // A program newly used by the script has to be added here, or the tests with a reduced PATH fail
  // for want of it.
  for (const QString& tool :
       QStringList{u"cat"_s, u"wc"_s, u"ln"_s, u"mv"_s, u"rm"_s, u"cksum"_s, u"sync"_s, u"grep"_s} +
           extra) {
    // Checked with EXPECT because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    const QString found = QStandardPaths::findExecutable(tool);
    EXPECT_FALSE(found.isEmpty()) << tool.toStdString();
    EXPECT_TRUE(QFile::link(found, folder.file(u"bin/"_s + tool))) << tool.toStdString();
  }
  return folder.file(u"bin"_s);
}

TEST(ShScript, ChecksTheRebuiltFileWithWhicheverSha256ProgramIsInstalled) {
  struct Case {
    const char* what;
    QStringList checkers;  // in the reduced PATH; empty: the system's PATH as it is
    bool reduced;
  };
  const Case cases[] = {
      {"the system's PATH", {}, false},
      {"sha256sum only", {u"sha256sum"_s}, true},
      {"shasum only", {u"shasum"_s}, true},
  };
  const QByteArray source = patternBytes(7001, 12);
  const integrity::Digest digest = integrity::sha256Of(source);
  for (const Case& c : cases) {
    // A missing shasum is recorded as a failure, not passed over silently, and the loop goes on so
    // that other cases still run.
    if (c.checkers.contains(u"shasum"_s) && QStandardPaths::findExecutable(u"shasum"_s).isEmpty()) {
      ADD_FAILURE() << "shasum is not installed (Debian package perl)";
      continue;
    }
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (damaged ? ", one byte flipped" : ", sound pieces"));
      TempFolder folder;
      writePieces(
          folder, u"out"_s, source, 3000, [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); },
          u"my movie.avi"_s, digest);
      if (damaged) {
        QByteArray piece = readFile(folder.file(u"out/file_0002.tsl"_s));
        // Flips one bit and keeps the piece at 3000 bytes. The length check therefore passes and
        // the digest is what must catch the damage.
        piece[1234] = static_cast<char>(piece[1234] ^ 0x20);
        folder.write(u"out/file_0002.tsl"_s, piece);
      }
      const QStringList before = listFolder(folder.file(u"out"_s));
      QStringList arguments = {u"/bin/sh"_s, u"restore.sh"_s};
      // Goes in front of the shell's path, since env reads settings only before the program's
      // name. The shell is given by its full path and so needs no entry in the reduced PATH.
      if (c.reduced) arguments.prepend(u"PATH="_s + reducedPath(folder, c.checkers));
      ScriptRun run;
      run.code =
          runProgram(u"/usr/bin/env"_s, arguments, &run.out, &run.err, folder.file(u"out"_s));
      if (damaged) {
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"SHA-256 が元のファイルと一致しません"_s))
            << run.err.toStdString();
        EXPECT_EQ(listFolder(folder.file(u"out"_s)), before);  // no file, no temporary left
      } else {
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(folder.file(u"out/my movie.avi"_s)), source);
        EXPECT_TRUE(QString::fromUtf8(run.out).contains(u"SHA-256 が元のファイルと一致しました"_s))
            << run.out.toStdString();
        // Silence on stderr shows that a checking program was found, as the script reports there
        // when it has none.
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
      }
    }
  }
}

TEST(ShScript, SaysItCouldNotCheckWhenNoSha256ProgramIsFoundAndStillRebuilds) {
  const QByteArray source = patternBytes(7001, 13);
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "one byte flipped" : "sound pieces");
    TempFolder folder;
    writePieces(
        folder, u"out"_s, source, 3000, [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); },
        u"t.bin"_s, integrity::sha256Of(source));
    // Without a check the script joins whatever the pieces hold, so the expected bytes take over
    // the damage. The first piece starts at offset 0, which makes its byte 0 the file's byte 0.
    QByteArray expected = source;
    if (damaged) {
      QByteArray piece = readFile(folder.file(u"out/file_0001.tsl"_s));
      piece[0] = static_cast<char>(piece[0] ^ 0x01);
      folder.write(u"out/file_0001.tsl"_s, piece);
      expected[0] = piece[0];
    }
    ScriptRun run;
    run.code = runProgram(u"/usr/bin/env"_s,
                          {u"PATH="_s + reducedPath(folder, {}), u"/bin/sh"_s, u"restore.sh"_s},
                          &run.out, &run.err, folder.file(u"out"_s));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"確かめられませんでした"_s))
        << run.err.toStdString();
    // The script must not claim a match it never tested, even when the pieces are sound.
    EXPECT_FALSE(QString::fromUtf8(run.out).contains(u"一致しました"_s)) << run.out.toStdString();
    EXPECT_EQ(readFile(folder.file(u"out/t.bin"_s)), expected);
    EXPECT_EQ(listFolder(folder.file(u"out"_s)).size(), 3 + 1 + 1);  // pieces, script, file
  }
}

// A checking program that is found but fails must not be treated like one that is not installed,
// where the restore goes on with a warning. The fake comes first in PATH, so it is used even where
// a working sha256sum exists.
TEST(ShScript, AChecksumProgramThatFailsStopsTheRestore) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 14);
  writePieces(
      folder, u"out"_s, source, 2000, [](int n) { return pieceName(u"file_"_s, n, u".tsl"_s); },
      u"t"_s, integrity::sha256Of(source));
  const QStringList before = listFolder(folder.file(u"out"_s));
  ScriptRun run =
      runWithFakes(folder, {{u"sha256sum"_s, "echo 'sha256sum: read error' >&2; exit 1\n"}});
  EXPECT_NE(run.code, 0);
  EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"SHA-256 を計算できませんでした"_s))
      << run.err.toStdString();
  EXPECT_EQ(listFolder(folder.file(u"out"_s)), before);
}

}  // namespace
