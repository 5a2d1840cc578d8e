// The restore scripts' texts, and the shell script run by real shells on real pieces.
#include "split/restore_scripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/failure.h"
#include "tests/temp_folder.h"

namespace {

using restore::ScriptPiece;

std::vector<ScriptPiece> workedExamplePieces() {
  return {
      {u"file_0001.tsl"_qs, 200000}, {u"file_0002.tsl"_qs, 200000}, {u"file_0003.tsl"_qs, 50000}};
}

TEST(BatScript, WorkedExampleIsExactToTheByte) {
  QByteArray script = restore::batScript(u"movie.avi"_qs, workedExamplePieces());
  const QByteArray expected =
      "copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"
      "copy /b \"movie.avi\"+\"file_0002.tsl\" \"movie.avi\"\r\n"
      "copy /b \"movie.avi\"+\"file_0003.tsl\" \"movie.avi\"\r\n";
  EXPECT_EQ(script, expected);
  EXPECT_EQ(script.size(), 135);
  QList<QByteArray> lines = script.split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].size(), 35 + 1);  // with its CR
  EXPECT_EQ(lines[1].size(), 47 + 1);
  EXPECT_EQ(lines[2].size(), 47 + 1);
  EXPECT_TRUE(lines[3].isEmpty());  // the last line ends with CR LF too
}

TEST(BatScript, WritesEveryPercentDoubledAndBlanksBetweenTheQuotes) {
  struct Case {
    QString target;
    QString firstPiece;
    QString secondPiece;
    QByteArray expected;
  };
  const Case cases[] = {
      {u"a%b c%d.avi"_qs, u"file_0001.tsl"_qs, u"file_0002.tsl"_qs,
       "copy /b \"file_0001.tsl\" \"a%%b c%%d.avi\"\r\n"
       "copy /b \"a%%b c%%d.avi\"+\"file_0002.tsl\" \"a%%b c%%d.avi\"\r\n"},
      {u"my movie.avi"_qs, u"file_0001.tsl"_qs, u"file_0002.tsl"_qs,
       "copy /b \"file_0001.tsl\" \"my movie.avi\"\r\n"
       "copy /b \"my movie.avi\"+\"file_0002.tsl\" \"my movie.avi\"\r\n"},
      {u"%PATH%"_qs, u"100% 0001.x"_qs, u"100% 0002.x"_qs,
       "copy /b \"100%% 0001.x\" \"%%PATH%%\"\r\n"
       "copy /b \"%%PATH%%\"+\"100%% 0002.x\" \"%%PATH%%\"\r\n"},
      // Characters that are special to cmd outside quotes stand as they are inside them.
      {u"a&b;c^d(e)!f=g,h'i`j$k.avi"_qs, u"p0001"_qs, u"p0002"_qs,
       "copy /b \"p0001\" \"a&b;c^d(e)!f=g,h'i`j$k.avi\"\r\n"
       "copy /b \"a&b;c^d(e)!f=g,h'i`j$k.avi\"+\"p0002\" \"a&b;c^d(e)!f=g,h'i`j$k.avi\"\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restore::batScript(c.target, {{c.firstPiece, 10}, {c.secondPiece, 3}}), c.expected)
        << c.target.toStdString();
  }
}

TEST(BatScript, IsWrittenInWindows31J) {
  // 動 93 AE, 画 89 E6, 表 95 5C (a second byte that is a backslash in ASCII).
  QByteArray script = restore::batScript(u"動画 表.avi"_qs, {{u"片_0001.tsl"_qs, 1}});
  EXPECT_EQ(script,
            QByteArray("copy /b \"\x95\xd0_0001.tsl\" \"\x93\xae\x89\xe6 \x95\x5c.avi\"\r\n"));
}

TEST(BatScript, NamesPieceNumbersOfFiveDigitsInFull) {
  std::vector<ScriptPiece> pieces;
  for (int n = 1; n <= 12345; ++n) {
    pieces.push_back({u"file_"_qs + QString::number(n).rightJustified(4, u'0') + u".tsl"_qs, 1});
  }
  QList<QByteArray> lines = restore::batScript(u"m"_qs, pieces).split('\n');
  ASSERT_EQ(lines.size(), 12346);
  EXPECT_EQ(lines[999], "copy /b \"m\"+\"file_1000.tsl\" \"m\"\r");
  EXPECT_EQ(lines[12344], "copy /b \"m\"+\"file_12345.tsl\" \"m\"\r");
}

TEST(BatNameProblem, RefusesWhatCmdOrWindows31JCannotTakeAndSaysWhy) {
  struct Case {
    QString name;
    QString because;  // a part of the message
  };
  const Case refused[] = {
      {u"say \"hi\".avi"_qs, u"「\"」"_qs},
      {u"line\nbreak"_qs, u"「U+000A」"_qs},
      {u"cr\rhere"_qs, u"「U+000D」"_qs},
      {u"tab\there"_qs, u"「U+0009」"_qs},
      {u"del\x7f"_qs, u"「U+007F」"_qs},
      {u"a*b.avi"_qs, u"「*」"_qs},
      {u"a?b.avi"_qs, u"「?」"_qs},
      {u"a<b"_qs, u"「<」"_qs},
      {u"a>b"_qs, u"「>」"_qs},
      {u"a|b"_qs, u"「|」"_qs},
      {u"a:b.avi"_qs, u"「:」"_qs},
      {u"a\\b"_qs, u"「\\」"_qs},
      {u"a/b"_qs, u"「/」"_qs},
      {u"café.avi"_qs, u"「é」は Windows-31J"_qs},
      {u"😀.avi"_qs, u"「😀」は Windows-31J"_qs},
      // The wave dash has no Windows-31J form of its own: it would come back as a fullwidth tilde.
      {u"a〜b.avi"_qs, u"「〜」は Windows-31J"_qs},
      {u"nul.avi"_qs, u"装置 NUL"_qs},
      {u"CON"_qs, u"装置 CON"_qs},
      {u"Com1.txt"_qs, u"装置 COM1"_qs},
      {u"lpt9.tar.gz"_qs, u"装置 LPT9"_qs},
      {u"aux .txt"_qs, u"装置 AUX"_qs},
      {u"NUL.0001.tsl"_qs, u"装置 NUL"_qs},
  };
  for (const Case& c : refused) {
    QString problem = restore::batNameProblem(c.name);
    EXPECT_TRUE(problem.contains(u"「"_qs + c.name + u"」"_qs)) << problem.toStdString();
    EXPECT_TRUE(problem.contains(c.because))
        << c.name.toStdString() << ": " << problem.toStdString();
    EXPECT_THROW(restore::batScript(c.name, {{u"p0001"_qs, 1}}), RuntimeFailure);
    EXPECT_THROW(restore::batScript(u"t"_qs, {{u"p0001"_qs, 1}, {c.name, 1}}), RuntimeFailure);
  }
  const QString accepted[] = {
      u"movie.avi"_qs,      u"my movie.avi"_qs,
      u"a%b c%d.avi"_qs,    u"it's.avi"_qs,
      u"$(touch x).avi"_qs, u"`x`;&^()!=,+~#@[]{}.avi"_qs,
      u"-rf.avi"_qs,        u"動画 表示ソフト.avi"_qs,
      u"～①∥.avi"_qs,       u"ﾊﾝｶｸ.avi"_qs,
      u"console.avi"_qs,    u"con1.avi"_qs,
      u"com10.avi"_qs,      u"nul_.avi"_qs,
      u"file_0001.tsl"_qs,
  };
  for (const QString& name : accepted) {
    EXPECT_EQ(restore::batNameProblem(name), QString()) << name.toStdString();
  }
}

TEST(ShQuoted, QuotesEveryNameAsOneWord) {
  EXPECT_EQ(restore::shQuoted(u"movie.avi"_qs), u"'movie.avi'"_qs);
  EXPECT_EQ(restore::shQuoted(u"it's"_qs), u"'it'\\''s'"_qs);
  EXPECT_EQ(restore::shQuoted(u"''"_qs), u"''\\'''\\'''"_qs);
  EXPECT_EQ(restore::shQuoted(u""_qs), u"''"_qs);
  EXPECT_EQ(restore::shQuoted(u"$(x) `y` \"z\""_qs), u"'$(x) `y` \"z\"'"_qs);
}

// Shells a restore is tried with: the system's sh and, where installed, bash.
QStringList shells() {
  QStringList found = {u"/bin/sh"_qs};
  if (QFileInfo(u"/bin/bash"_qs).isExecutable()) found << u"/bin/bash"_qs;
  return found;
}

// Pieces of `source` of `pieceBytes` each (the last holding the rest, possibly nothing), named
// by `nameOf`, written into `folder` with the shell script for `target` beside them.
struct Layout {
  QString script;
  std::vector<ScriptPiece> pieces;
};
Layout writePieces(const TempFolder& folder, const QString& sub, const QByteArray& source,
                   qint64 pieceBytes, const std::function<QString(int)>& nameOf,
                   const QString& target,
                   const std::optional<integrity::Digest>& expected = std::nullopt) {
  Layout layout;
  qint64 at = 0;
  for (int n = 1;; ++n) {
    qint64 bytes = std::min(pieceBytes, source.size() - at);
    folder.write(sub + u"/"_qs + nameOf(n), source.mid(at, bytes));
    layout.pieces.push_back({nameOf(n), bytes});
    at += bytes;
    if (bytes < pieceBytes) break;
  }
  layout.script =
      folder.write(sub + u"/restore.sh"_qs, restore::shScript(target, layout.pieces, expected));
  return layout;
}

struct ScriptRun {
  int code = -1;
  QByteArray out;
  QByteArray err;
};
ScriptRun runScript(const QString& shell, const QString& script, const QString& workingFolder) {
  ScriptRun run;
  run.code = runProgram(shell, {script}, &run.out, &run.err, workingFolder);
  return run;
}

QString pieceName(const QString& prefix, int n, const QString& extension) {
  return prefix + QString::number(n).rightJustified(4, u'0') + extension;
}

TEST(ShScript, RebuildsTheSourceWhateverTheNamesHold) {
  const QString hostile[] = {
      u"movie.avi"_qs,
      u"my movie.avi"_qs,
      u"it's a 'movie'.avi"_qs,
      u"say \"hi\".avi"_qs,
      u"$(touch pwned).avi"_qs,
      u"`touch pwned`.avi"_qs,
      u"a;touch pwned;.avi"_qs,
      u"a&touch pwned&.avi"_qs,
      u"100%.avi"_qs,
      u"-rf.avi"_qs,
      u"-"_qs,
      u"--"_qs,
      u"動画 ファイル.avi"_qs,
      u"*"_qs,
      u"$HOME ~ \\n"_qs,
      u"line\nbreak\n"_qs,
      u"tab\there|x>y<z"_qs,
  };
  const QByteArray source = patternBytes(10007, 3);
  for (const QString& shell : shells()) {
    for (const QString& name : hostile) {
      SCOPED_TRACE((shell + u" / "_qs + name).toStdString());
      TempFolder folder;
      // The pieces carry the hostile text too, and one begins with "-".
      Layout layout = writePieces(
          folder, u"out"_qs, source, 3000,
          [&](int n) { return pieceName(u"-"_qs + name + u" "_qs, n, u"'"_qs); }, name);
      ScriptRun run = runScript(shell, u"restore.sh"_qs, folder.file(u"out"_qs));
      ASSERT_EQ(run.code, 0) << run.err.toStdString();
      EXPECT_EQ(readFile(folder.file(u"out/"_qs + name)), source);
      QStringList names = listFolder(folder.file(u"out"_qs));
      EXPECT_EQ(names.size(), 4 + 1 + 1)
          << names.join(u" | "_qs).toStdString();  // pieces, script, file
      EXPECT_FALSE(names.contains(u"pwned"_qs));
      EXPECT_TRUE(QString::fromUtf8(run.out).contains(name)) << run.out.toStdString();
    }
  }
}

TEST(ShScript, RebuildsBesideItselfWhenRunFromElsewhere) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 4);
  Layout layout = writePieces(
      folder, u"pieces dir"_qs, source, 2000,
      [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"x.bin"_qs);
  QDir().mkpath(folder.file(u"elsewhere"_qs));
  ScriptRun run = runScript(u"/bin/sh"_qs, layout.script, folder.file(u"elsewhere"_qs));
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(readFile(folder.file(u"pieces dir/x.bin"_qs)), source);
  EXPECT_TRUE(listFolder(folder.file(u"elsewhere"_qs)).isEmpty());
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
        folder, u"out"_qs, source, c.pieceBytes,
        [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"t"_qs);
    EXPECT_EQ(layout.pieces.back().bytes, 0);
    ScriptRun run = runScript(u"/bin/sh"_qs, u"restore.sh"_qs, folder.file(u"out"_qs));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(folder.file(u"out/t"_qs)), source);
  }
}

// What a failed restore must leave: the folder as it was before the run.
TEST(ShScript, StopsWithAMessageAndLeavesNothingWhenItCannotRebuild) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> spoil;
    QString message;
  };
  const Case cases[] = {
      {"missing piece", [](const TempFolder& f) { QFile::remove(f.file(u"out/file_0002.tsl"_qs)); },
       u"分割ファイル「file_0002.tsl」が見つかりません。"_qs},
      {"short piece", [](const TempFolder& f) { f.write(u"out/file_0001.tsl"_qs, "short"); },
       u"バイトになりません"_qs},
      {"long piece",
       [](const TempFolder& f) { f.write(u"out/file_0003.tsl"_qs, patternBytes(2500)); },
       u"バイトになりません"_qs},
      {"folder for a piece",
       [](const TempFolder& f) {
         QFile::remove(f.file(u"out/file_0003.tsl"_qs));
         QDir().mkpath(f.file(u"out/file_0003.tsl"_qs));
       },
       u"分割ファイル「file_0003.tsl」が見つかりません。"_qs},
      {"target exists", [](const TempFolder& f) { f.write(u"out/-t x"_qs, "keep me"); },
       u"「-t x」がすでにあります。"_qs},
      {"target is a dangling link",
       [](const TempFolder& f) { QFile::link(u"nowhere"_qs, f.file(u"out/-t x"_qs)); },
       u"「-t x」がすでにあります。"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writePieces(
        folder, u"out"_qs, patternBytes(5000, 6), 2000,
        [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"-t x"_qs);
    c.spoil(folder);
    const QStringList before = listFolder(folder.file(u"out"_qs));
    const QByteArray kept = QFileInfo::exists(folder.file(u"out/-t x"_qs))
                                ? readFile(folder.file(u"out/-t x"_qs))
                                : QByteArray();
    ScriptRun run = runScript(u"/bin/sh"_qs, u"restore.sh"_qs, folder.file(u"out"_qs));
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.message)) << run.err.toStdString();
    EXPECT_EQ(listFolder(folder.file(u"out"_qs)), before);
    if (!kept.isEmpty()) {
      EXPECT_EQ(readFile(folder.file(u"out/-t x"_qs)), kept);
    }
  }
}

TEST(ShScript, RefusesToWriteThroughALinkPlantedUnderItsTemporaryName) {
  // The temporary name comes from the shell's process id, so whoever shares the folder can
  // plant a link under it before the script runs. Here the planting shell takes the name from
  // the script's own line, plants the link, says its name and becomes the shell that runs the
  // script, keeping its process id.
  const QString plantThenRun =
      u"eval \"$(grep '^part=' restore.sh)\" && [ -n \"$part\" ] && ln -s -- \"$1\" \"$part\" &&"
      u" printf '%s\\n' \"$part\" && exec \"$0\" restore.sh"_qs;
  for (const QString& shell : shells()) {
    SCOPED_TRACE(shell.toStdString());
    TempFolder folder;
    const QString victim = folder.write(u"victim"_qs, "a file outside the pieces' folder");
    writePieces(
        folder, u"out"_qs, patternBytes(5000, 9), 2000,
        [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"t"_qs);
    ScriptRun run;
    run.code = runProgram(shell, {u"-c"_qs, plantThenRun, shell, victim}, &run.out, &run.err,
                          folder.file(u"out"_qs));
    const QString planted = QString::fromUtf8(run.out).section(u'\n', 0, 0);
    ASSERT_FALSE(planted.isEmpty()) << "no link was planted: " << run.err.toStdString();
    EXPECT_NE(run.code, 0) << run.out.toStdString();
    EXPECT_EQ(readFile(victim), "a file outside the pieces' folder");
    EXPECT_FALSE(listFolder(folder.file(u"out"_qs)).contains(u"t"_qs));
  }
}

// Runs the script with the programs of `fakes` (name and shell text) found before the system's.
ScriptRun runWithFakes(const TempFolder& folder, const std::map<QString, QByteArray>& fakes) {
  for (const auto& [name, text] : fakes) {
    QString path = folder.write(u"fakes/"_qs + name, "#!/bin/sh\n" + text);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  ScriptRun run;
  run.code = runProgram(u"/usr/bin/env"_qs,
                        {u"PATH="_qs + folder.file(u"fakes:"_qs) + qEnvironmentVariable("PATH"),
                         u"/bin/sh"_qs, u"restore.sh"_qs},
                        &run.out, &run.err, folder.file(u"out"_qs));
  return run;
}

TEST(ShScript, RenamesWhereTheFileSystemHasNoHardLinks) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 7);
  writePieces(
      folder, u"out"_qs, source, 2000, [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); },
      u"-t"_qs);
  ScriptRun run =
      runWithFakes(folder, {{u"ln"_qs, "echo 'ln: Operation not permitted' >&2; exit 1\n"}});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_EQ(readFile(folder.file(u"out/-t"_qs)), source);
  EXPECT_EQ(listFolder(folder.file(u"out"_qs)).size(), 3 + 1 + 1);
}

TEST(ShScript, ReportsAFailedRenameAsAFailure) {
  TempFolder folder;
  writePieces(
      folder, u"out"_qs, patternBytes(5000, 7), 2000,
      [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"t"_qs);
  const QStringList before = listFolder(folder.file(u"out"_qs));
  ScriptRun run = runWithFakes(folder, {{u"ln"_qs, "exit 1\n"}, {u"mv"_qs, "exit 1\n"}});
  EXPECT_NE(run.code, 0);
  EXPECT_FALSE(run.out.contains("復元しました")) << run.out.toStdString();
  EXPECT_EQ(listFolder(folder.file(u"out"_qs)), before);
}

TEST(ShScript, AFailedOrInterruptedCopyLeavesNoFileThatLooksComplete) {
  struct Case {
    const char* what;
    QByteArray fakeCat;
  };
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
        folder, u"out"_qs, patternBytes(5000, 8), 2000,
        [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"t"_qs);
    const QStringList before = listFolder(folder.file(u"out"_qs));
    ScriptRun run = runWithFakes(folder, {{u"cat"_qs, c.fakeCat}});
    EXPECT_NE(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(listFolder(folder.file(u"out"_qs)), before);
  }
}

TEST(ShScript, KeepsEveryCommandLineShort) {
  std::vector<ScriptPiece> pieces;
  for (int n = 1; n <= 3000; ++n) pieces.push_back({pieceName(QString(200, u'x'), n, {}), 1});
  const QByteArray script = restore::shScript(u"t"_qs, pieces);
  for (const QByteArray& line : script.split('\n')) EXPECT_LE(line.size(), 1300);
  // Every piece is named once, in order.
  qsizetype at = 0;
  for (const ScriptPiece& p : pieces) {
    qsizetype found = script.indexOf(restore::shQuoted(u"./"_qs + p.name).toUtf8(), at);
    ASSERT_GE(found, 0) << p.name.toStdString();
    at = found + 1;
  }
}

// A folder of links to the programs the script needs besides the shell's own commands, and to
// `extra` of the checking programs: a PATH that holds nothing else.
QString reducedPath(const TempFolder& folder, const QStringList& extra) {
  QDir().mkpath(folder.file(u"bin"_qs));
  for (const QString& tool :
       QStringList{u"cat"_qs, u"wc"_qs, u"ln"_qs, u"mv"_qs, u"rm"_qs} + extra) {
    const QString found = QStandardPaths::findExecutable(tool);
    EXPECT_FALSE(found.isEmpty()) << tool.toStdString();
    EXPECT_TRUE(QFile::link(found, folder.file(u"bin/"_qs + tool))) << tool.toStdString();
  }
  return folder.file(u"bin"_qs);
}

TEST(ShScript, ChecksTheRebuiltFileWithWhicheverSha256ProgramIsInstalled) {
  struct Case {
    const char* what;
    QStringList checkers;  // in the reduced PATH; empty: the system's PATH as it is
    bool reduced;
  };
  const Case cases[] = {
      {"the system's PATH", {}, false},
      {"sha256sum only", {u"sha256sum"_qs}, true},
      {"shasum only", {u"shasum"_qs}, true},
  };
  const QByteArray source = patternBytes(7001, 12);
  const integrity::Digest digest = integrity::sha256Of(source);
  for (const Case& c : cases) {
    if (c.checkers.contains(u"shasum"_qs) &&
        QStandardPaths::findExecutable(u"shasum"_qs).isEmpty()) {
      ADD_FAILURE() << "shasum is not installed (Debian package perl)";
      continue;
    }
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (damaged ? ", one byte flipped" : ", sound pieces"));
      TempFolder folder;
      writePieces(
          folder, u"out"_qs, source, 3000,
          [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"my movie.avi"_qs, digest);
      if (damaged) {
        QByteArray piece = readFile(folder.file(u"out/file_0002.tsl"_qs));
        piece[1234] = static_cast<char>(piece[1234] ^ 0x20);
        folder.write(u"out/file_0002.tsl"_qs, piece);
      }
      const QStringList before = listFolder(folder.file(u"out"_qs));
      QStringList arguments = {u"/bin/sh"_qs, u"restore.sh"_qs};
      if (c.reduced) arguments.prepend(u"PATH="_qs + reducedPath(folder, c.checkers));
      ScriptRun run;
      run.code =
          runProgram(u"/usr/bin/env"_qs, arguments, &run.out, &run.err, folder.file(u"out"_qs));
      if (damaged) {
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"SHA-256 が元のファイルと一致しません"_qs))
            << run.err.toStdString();
        EXPECT_EQ(listFolder(folder.file(u"out"_qs)), before);  // no file, no temporary left
      } else {
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(folder.file(u"out/my movie.avi"_qs)), source);
        EXPECT_TRUE(QString::fromUtf8(run.out).contains(u"SHA-256 が元のファイルと一致しました"_qs))
            << run.out.toStdString();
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
        folder, u"out"_qs, source, 3000,
        [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); }, u"t.bin"_qs,
        integrity::sha256Of(source));
    QByteArray expected = source;
    if (damaged) {
      QByteArray piece = readFile(folder.file(u"out/file_0001.tsl"_qs));
      piece[0] = static_cast<char>(piece[0] ^ 0x01);
      folder.write(u"out/file_0001.tsl"_qs, piece);
      expected[0] = piece[0];
    }
    ScriptRun run;
    run.code = runProgram(u"/usr/bin/env"_qs,
                          {u"PATH="_qs + reducedPath(folder, {}), u"/bin/sh"_qs, u"restore.sh"_qs},
                          &run.out, &run.err, folder.file(u"out"_qs));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"確かめられませんでした"_qs))
        << run.err.toStdString();
    EXPECT_FALSE(QString::fromUtf8(run.out).contains(u"一致しました"_qs)) << run.out.toStdString();
    EXPECT_EQ(readFile(folder.file(u"out/t.bin"_qs)), expected);
    EXPECT_EQ(listFolder(folder.file(u"out"_qs)).size(), 3 + 1 + 1);  // pieces, script, file
  }
}

TEST(ShScript, AChecksumProgramThatFailsStopsTheRestore) {
  TempFolder folder;
  const QByteArray source = patternBytes(5000, 14);
  writePieces(
      folder, u"out"_qs, source, 2000, [](int n) { return pieceName(u"file_"_qs, n, u".tsl"_qs); },
      u"t"_qs, integrity::sha256Of(source));
  const QStringList before = listFolder(folder.file(u"out"_qs));
  ScriptRun run =
      runWithFakes(folder, {{u"sha256sum"_qs, "echo 'sha256sum: read error' >&2; exit 1\n"}});
  EXPECT_NE(run.code, 0);
  EXPECT_TRUE(QString::fromUtf8(run.err).contains(u"SHA-256 を計算できませんでした"_qs))
      << run.err.toStdString();
  EXPECT_EQ(listFolder(folder.file(u"out"_qs)), before);
}

TEST(ShScript, ChecksNothingWithoutADigest) {
  const std::vector<ScriptPiece> pieces = workedExamplePieces();
  const QByteArray plain = restore::shScript(u"movie.avi"_qs, pieces);
  EXPECT_FALSE(plain.contains("sha256")) << plain.toStdString();
  const integrity::Digest digest = integrity::sha256Of("movie");
  const QByteArray checked = restore::shScript(u"movie.avi"_qs, pieces, digest);
  EXPECT_TRUE(checked.contains("sha256=" + digest.hex().toLatin1() + "\n"));
  EXPECT_TRUE(checked.contains("set -C"));  // the temporary file is still created exclusively
}

}  // namespace
