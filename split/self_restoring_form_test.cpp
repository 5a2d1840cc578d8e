// The self-restoring split on real files: pieces, both scripts, refusals, and restores run by sh.
#include "split/self_restoring_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <functional>

#include "integrity/sha256.h"
#include "platform/failure.h"
#include "split/restore_scripts.h"
#include "tests/sanitizer.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Runs whole splits through runSplit with SelfRestoringForm on files in a temporary folder and
// compares what lands on disk with the source. A test makes a Split and calls makeSource first,
// because settings() takes the path and base name from `source`, and `bytes` stays as the expected
// result of a restore. The tests then list the output folder and read its files before
// restoreWithSh runs the shell script there, since restoring adds the rebuilt file to that same
// folder. The cmd script is not run: its text is compared with the copy lines expected of it.
struct Split {
  TempFolder folder;
  QString source;
  QByteArray bytes;
  std::unique_ptr<FileServices> files = makeSystemFileServices();

  // The settings name only "out"; the split makes the "tesselon" folder below it. A missing out()
  // therefore shows that a refused or needless split wrote nothing.
  QString out() const { return folder.file(u"out/tesselon"_s); }
  QString outFile(const QString& name) const { return out() + u"/"_s + name; }

  // `sizeText` is in KB of 1000 bytes, so the default "200" gives pieces of 200000 bytes.
  SplitSettings settings(const QString& sizeText = u"200"_s) const {
    SplitSettings s;
    s.source = source.toStdString();
    s.baseName = QFileInfo(source).fileName().toStdString();
    s.sizeText = sizeText.toStdString();
    s.outputLocation = folder.file(u"out/"_s).toStdString();  // one final separator, trimmed by the split
    return s;
  }
};

// Creates "out" but not "out/tesselon", which is left for the split to make. `size` may be 0 for
// an empty source.
void makeSource(Split& split, const QString& baseName, qint64 size, quint32 seed = 1) {
  split.bytes = patternBytes(size, seed);
  split.source = split.folder.write(u"src/"_s + baseName, split.bytes);
  QDir().mkpath(split.folder.file(u"out"_s));
}

// Runs "sh <name>.sh" in the pieces' folder and returns the rebuilt file. A name that begins
// with "-" is given as "./<name>.sh", as sh would take it for an option otherwise.
QByteArray restoreWithSh(const Split& split, const QString& baseName) {
  QString script = SelfRestoringForm::shName(baseName);
  if (script.startsWith(u'-')) script.prepend(u"./"_s);
  QByteArray out, err;
  int code = runProgram(u"/bin/sh"_s, {script}, &out, &err, split.out());
  // A failing script is recorded with its error output but does not stop here: the rebuilt file is
  // still read, so the caller's comparison reports too.
  EXPECT_EQ(code, 0) << err.toStdString();
  return readFile(split.outFile(baseName));
}

// The cmd script is written in Windows-31J, so its bytes have to be decoded before they can be
// compared with a QString.
QString fromWindows31J(const QByteArray& bytes) {
  QStringDecoder decoder("windows-31j");
  return decoder(bytes);
}

// The copy lines the cmd script must hold, as text.
QString expectedBat(const QString& base, const QStringList& pieces) {
  // `name` is taken by value because replace() changes it in place. A percent sign is doubled
  // since cmd would otherwise expand it in a batch file: a%b c%d.avi becomes "a%%b c%%d.avi".
  auto q = [](QString name) { return u'"' + name.replace(u'%', u"%%"_s) + u'"'; };
  // The first line copies piece 1 over the target, and each later line joins the target so far
  // with the next piece. `pieces` must hold at least one name.
  QString text = u"copy /b "_s + q(pieces[0]) + u' ' + q(base) + u"\r\n"_s;
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    text += u"copy /b "_s + q(base) + u'+' + q(pieces[i]) + u' ' + q(base) + u"\r\n"_s;
  }
  return text;
}

TEST(SelfRestoringSplit, WorkedExampleToTheByte) {
  Split split;
  makeSource(split, u"movie.avi"_s, 450000);
  std::vector<qint64> steps;
  SplitResult result =
      runSplit(*split.files, split.settings(), SelfRestoringForm(), [&](qint64 done, qint64 total) {
        // Progress counts full pieces only: 450000 bytes at 200000 give 2, and the remaining 50000
        // bytes become file_0003.tsl without a step of their own.
        EXPECT_EQ(total, 2);
        steps.push_back(done);
      });
  ASSERT_TRUE(result.split);
  EXPECT_EQ(result.plan.pieces, 2);
  EXPECT_EQ(QString::fromStdString(result.plan.outputLocation), split.folder.file(u"out"_s));
  EXPECT_EQ(steps, (std::vector<qint64>{1, 2}));
  // The form's companions() returns just the two scripts; the .sha256 file beside them comes from
  // the split itself. Comparing the whole list also catches stray files.
  EXPECT_EQ(listFolder(split.out()),
            (QStringList{u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.bat"_s, u"movie.avi.sh"_s, u"movie.avi.sha256"_s}));
  EXPECT_EQ(readFile(split.outFile(u"file_0001.tsl"_s)), split.bytes.mid(0, 200000));
  EXPECT_EQ(readFile(split.outFile(u"file_0002.tsl"_s)), split.bytes.mid(200000, 200000));
  EXPECT_EQ(readFile(split.outFile(u"file_0003.tsl"_s)), split.bytes.mid(400000));
  const QByteArray bat = readFile(split.outFile(u"movie.avi.bat"_s));
  // The first line takes 37 bytes with its CR LF and the other two 49 each: 37 + 49 + 49 = 135.
  EXPECT_EQ(bat.size(), 135);
  EXPECT_EQ(bat, QByteArray("copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"
                            "copy /b \"movie.avi\"+\"file_0002.tsl\" \"movie.avi\"\r\n"
                            "copy /b \"movie.avi\"+\"file_0003.tsl\" \"movie.avi\"\r\n"));
  QFileInfo sh(split.outFile(u"movie.avi.sh"_s));
  // The execute permission follows the last field of each CompanionFile: true for the shell
  // script, false for the cmd script.
  EXPECT_TRUE(sh.permissions() & QFile::ExeUser);
  EXPECT_FALSE(QFileInfo(split.outFile(u"movie.avi.bat"_s)).permissions() & QFile::ExeUser);
  EXPECT_EQ(restoreWithSh(split, u"movie.avi"_s), split.bytes);
}

TEST(SelfRestoringSplit, HostileNamesRestoreExactlyAndStandInTheBatAsTheyAre) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  struct Case {
    QString base;
    QString prefix;
    QString extension;
  };
  // Hostile text goes into the prefix and extension as well as the base name, since the scripts
  // quote piece names too. 表 and ソ have a second byte in Windows-31J that equals an ASCII
  // backslash, and a leading "-" could pass for an option.
  const Case cases[] = {
      {u"my movie.avi"_s, u"file_"_s, u".tsl"_s},
      {u"it's a 'movie'.avi"_s, u"it's_"_s, u".tsl"_s},
      {u"$(touch pwned).avi"_s, u"$(touch pwned)"_s, u".tsl"_s},
      {u"`touch pwned`.avi"_s, u"`touch pwned`"_s, u"`"_s},
      {u"a;touch pwned;b&touch pwned&.avi"_s, u";"_s, u"&"_s},
      {u"a%b c%d.avi"_s, u"%p%"_s, u"%"_s},
      {u"-rf.avi"_s, u"-"_s, u".tsl"_s},
      {u"動画 表示.avi"_s, u"分割_"_s, u".ソ"_s},
      {u"!wow^(x)+=,~.avi"_s, u"!"_s, u"^"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.toStdString());
    Split split;
    makeSource(split, c.base, 4321, 7);
    // Pieces of 1000 bytes cut the 4321 bytes into four full ones and a rest of 321, hence the
    // five names built below.
    SplitSettings settings = split.settings(u"1"_s);
    settings.prefix = c.prefix.toStdString();
    settings.extension = c.extension.toStdString();
    ASSERT_TRUE(runSplit(*split.files, settings, SelfRestoringForm()).split);
    QStringList pieces;
    for (int n = 1; n <= 5; ++n)
      pieces << c.prefix + QString::number(n).rightJustified(4, u'0') + c.extension;
    EXPECT_EQ(fromWindows31J(readFile(split.outFile(c.base + u".bat"_s))),
              expectedBat(c.base, pieces));
    EXPECT_EQ(restoreWithSh(split, c.base), split.bytes);
    // If the shell ran any of the embedded commands during the restore, `touch` would have left
    // this file in the script's folder.
    EXPECT_FALSE(listFolder(split.out()).contains(u"pwned"_s));
  }
}

TEST(SelfRestoringSplit, ExactMultiplesEndWithAnEmptyPieceThatBothScriptsName) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  for (qint64 size : {400000, 200000}) {
    SCOPED_TRACE(size);
    Split split;
    makeSource(split, u"movie.avi"_s, size, 8);
    ASSERT_TRUE(runSplit(*split.files, split.settings(), SelfRestoringForm()).split);
    // The division is exact, so the added 1 is the empty last piece: 400000 gives 3 names and
    // 200000 gives 2. The names below are padded for one-digit numbers only.
    const qint64 pieces = size / 200000 + 1;
    QStringList names;
    for (qint64 n = 1; n <= pieces; ++n) names << u"file_000"_s + QString::number(n) + u".tsl"_s;
    EXPECT_EQ(listFolder(split.out()),
              names + QStringList({u"movie.avi.bat"_s, u"movie.avi.sh"_s, u"movie.avi.sha256"_s}));
    EXPECT_EQ(readFile(split.outFile(names.last())), QByteArray());
    EXPECT_EQ(fromWindows31J(readFile(split.outFile(u"movie.avi.bat"_s))),
              expectedBat(u"movie.avi"_s, names));
    EXPECT_EQ(restoreWithSh(split, u"movie.avi"_s), split.bytes);
  }
}

TEST(SelfRestoringSplit, ShorterThanOnePieceWritesNoScriptAndLeavesAnEarlierOneAlone) {
  Split split;
  makeSource(split, u"movie.avi"_s, 150000);
  split.folder.write(u"out/tesselon/movie.avi.bat"_s, "earlier bat");
  split.folder.write(u"out/tesselon/movie.avi.sh"_s, "earlier sh");
  // A source shorter than one piece is no error: runSplit returns with `split` false instead of
  // throwing.
  EXPECT_FALSE(runSplit(*split.files, split.settings(), SelfRestoringForm()).split);
  EXPECT_EQ(listFolder(split.out()), (QStringList{u"movie.avi.bat"_s, u"movie.avi.sh"_s}));
  EXPECT_EQ(readFile(split.outFile(u"movie.avi.bat"_s)), "earlier bat");
  EXPECT_EQ(readFile(split.outFile(u"movie.avi.sh"_s)), "earlier sh");

  // Without an earlier output folder, an empty source must not cause one to be made.
  Split fresh;
  makeSource(fresh, u"movie.avi"_s, 0);
  EXPECT_FALSE(runSplit(*fresh.files, fresh.settings(), SelfRestoringForm()).split);
  EXPECT_FALSE(QFileInfo::exists(fresh.out()));
}

TEST(SelfRestoringSplit, ASecondSplitReplacesBothScriptsWhole) {
  Split split;
  makeSource(split, u"movie.avi"_s, 450000);
  ASSERT_TRUE(runSplit(*split.files, split.settings(u"1"_s), SelfRestoringForm()).split);
  // Pieces of 1000 bytes make 450 full ones and an empty last one, so the script has 451 lines: 37
  // + 450 × 49 = 22087 bytes. Had the second split written over it without shortening it, the size
  // would not drop to 135.
  ASSERT_GT(readFile(split.outFile(u"movie.avi.bat"_s)).size(), 20000);
  ASSERT_TRUE(runSplit(*split.files, split.settings(u"200"_s), SelfRestoringForm()).split);
  EXPECT_EQ(readFile(split.outFile(u"movie.avi.bat"_s)).size(), 135);
  std::vector<restore::ScriptPiece> pieces = {
      {"file_0001.tsl", 200000}, {"file_0002.tsl", 200000}, {"file_0003.tsl", 50000}};
  // The POSIX script checks the rebuilt file against the source's digest.
  EXPECT_EQ(readFile(split.outFile(u"movie.avi.sh"_s)).toStdString(),
            restore::shScript("movie.avi", pieces, integrity::sha256Of(split.bytes)));
  EXPECT_TRUE(QFileInfo(split.outFile(u"movie.avi.sh"_s)).permissions() & QFile::ExeUser);
  // Pieces 4 and up of the first split go with it: the folder holds the new set alone.
  EXPECT_FALSE(QFileInfo::exists(split.outFile(u"file_0004.tsl"_s)));
  EXPECT_EQ(listFolder(split.out()),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.bat"_s, u"movie.avi.sh"_s, u"movie.avi.sha256"_s}));
  EXPECT_EQ(restoreWithSh(split, u"movie.avi"_s), split.bytes);
}

// The expected messages are Japanese, so this test relies on that being the language in effect.
TEST(SelfRestoringSplit, RefusesNamesTheBatCannotHoldBeforeWritingAnything) {
  struct Case {
    QString base;
    QString prefix;
    QString extension;
    QString message;  // a part of it
  };
  // The cases cover a bad base name, then a bad prefix or extension, which check() finds through
  // the name of piece 1, then clashes with a piece. With 2 full pieces the numbers 1 to 3 are
  // taken, so file_0003.tsl is refused while file_0004.tsl would not be. In the last case the
  // clash comes from the shell script's name, not the base name.
  const Case cases[] = {
      {u"say \"hi\".avi"_s, u"file_"_s, u".tsl"_s,
       u"の文字「\"」は、復元用のバッチファイルでは使えません"_s},
      {u"a*b.avi"_s, u"file_"_s, u".tsl"_s, u"の文字「*」"_s},
      {u"a:b.avi"_s, u"file_"_s, u".tsl"_s, u"の文字「:」"_s},
      {u"line\nbreak.avi"_s, u"file_"_s, u".tsl"_s, u"の文字「U+000A」"_s},
      {u"café.avi"_s, u"file_"_s, u".tsl"_s, u"「é」は Windows-31J"_s},
      {u"😀.avi"_s, u"file_"_s, u".tsl"_s, u"Windows-31J"_s},
      {u"nul.avi"_s, u"file_"_s, u".tsl"_s, u"装置 NUL"_s},
      {u"movie.avi"_s, u"say\"_"_s, u".tsl"_s, u"ファイル名「say\"_0001.tsl」の文字「\"」"_s},
      {u"movie.avi"_s, u"file_"_s, u".t|l"_s, u"の文字「|」"_s},
      {u"movie.avi"_s, u"NUL."_s, u".tsl"_s, u"装置 NUL"_s},
      {u"movie.avi"_s, u"〜"_s, u".tsl"_s, u"「〜」は Windows-31J"_s},
      // Restoring would overwrite a piece (Windows ignores letter case).
      {u"FILE_0002.TSL"_s, u"file_"_s, u".tsl"_s, u"分割ファイル「file_0002.tsl」と同じ名前"_s},
      {u"file_0003.tsl"_s, u"file_"_s, u".tsl"_s, u"分割ファイル「file_0003.tsl」と同じ名前"_s},
      {u"file_0001"_s, u"file_"_s, u".SH"_s, u"「file_0001.sh」は分割ファイル「file_0001.SH」"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.toStdString() + " " + c.prefix.toStdString() + " " +
                 c.extension.toStdString());
    Split split;
    makeSource(split, c.base, 450000);
    SplitSettings settings = split.settings();
    settings.prefix = c.prefix.toStdString();
    settings.extension = c.extension.toStdString();
    try {
      runSplit(*split.files, settings, SelfRestoringForm());
      // Reached only when runSplit returns. An exception of another type passes the handler below
      // and fails the test as well.
      ADD_FAILURE() << "not refused";
    } catch (const RuntimeFailure& failure) {
      EXPECT_TRUE(QString::fromStdString(failure.message()).contains(c.message))
          << failure.message();
    }
    // The refusal has to come before the output folder is made, not just before the first piece.
    EXPECT_FALSE(QFileInfo::exists(split.out()));
    EXPECT_TRUE(listFolder(split.folder.file(u"out"_s)).isEmpty());

    // check() alone refuses the same, as the form's contract says.
    SplitPlan plan;
    plan.pieceBytes = 200000;
    plan.fileLength = 450000;
    // Counts full pieces, as runSplit would for these lengths. The clash check accepts numbers up
    // to `pieces` + 1, so with 1 here the file_0003.tsl case would no longer be refused.
    plan.pieces = 2;
    plan.prefix = c.prefix.toStdString();
    plan.extension = c.extension.toStdString();
    plan.baseName = c.base.toStdString();
    EXPECT_THROW(SelfRestoringForm().check(plan), RuntimeFailure);
  }
}

TEST(SelfRestoringSplit, RefusalLeavesAnEarlierSplitAsItWas) {
  Split split;
  makeSource(split, u"movie.avi"_s, 450000);
  ASSERT_TRUE(runSplit(*split.files, split.settings(), SelfRestoringForm()).split);
  const QStringList before = listFolder(split.out());
  const QByteArray bat = readFile(split.outFile(u"movie.avi.bat"_s));
  // Another piece size would give a different set of files, so anything written or removed before
  // the refusal would show in the listing.
  SplitSettings settings = split.settings(u"100"_s);
  settings.prefix = (u"file_"_s).toStdString();
  settings.extension = (u".tsl\""_s).toStdString();
  EXPECT_THROW(runSplit(*split.files, settings, SelfRestoringForm()), RuntimeFailure);
  EXPECT_EQ(listFolder(split.out()), before);
  EXPECT_EQ(readFile(split.outFile(u"movie.avi.bat"_s)), bat);
}

TEST(SelfRestoringSplit, AScriptTheSystemCutsShortFailsTheSplitAndIsNotLeft) {
  // The system takes no file past 512 bytes (1 block of `ulimit -f`): the pieces of 500 bytes
  // and the short cmd script fit, the shell script does not, and its write comes back short.
  struct Case {
    const char* what;
    // What the user was told, or nothing when the split reported success.
    std::function<QString(const Split&)> split;
  };
  // The same failure is provoked twice: inside the process through substituted file services, and
  // in the real command-line program under a limit set by the system.
  const Case cases[] = {
      {"the file services meet a short write",
       [](const Split& split) {
         FaultFileServices files;
         files.cutWritesAt(512);
         try {
           runSplit(files, split.settings(u"0.5"_s), SelfRestoringForm());
           // An empty text stands for success and fails the checks below, which look for the path
           // and the reason.
           return QString();
         } catch (const RuntimeFailure& failure) {
           return QString::fromStdString(failure.message());
         }
       }},
      {"tesselon-cli under `ulimit -f` with SIGXFSZ ignored",
       [](const Split& split) {
         QByteArray out, err;
         // An ignored signal stays ignored across exec, so the program gets EFBIG from its write
         // instead of being killed. The program's path becomes "$0" and the remaining arguments
         // "$@", which keeps paths with spaces whole.
         const int code = runProgram(
             u"/bin/sh"_s,
             {u"-c"_s, u"trap '' XFSZ; ulimit -f 1 && exec \"$0\" \"$@\""_s,
              QString::fromUtf8(TESSELON_CLI_PATH), u"split"_s, u"--self-restoring"_s, u"--size"_s,
              u"0.5"_s, u"--out"_s, split.folder.file(u"out"_s), split.source},
             &out, &err);
         return code == 0 ? QString() : QString::fromUtf8(err);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Split split;
    makeSource(split, u"movie.avi"_s, 1200, 10);
    // Guards the premise of the test. The bound is 1024 rather than 512 so that the script also
    // overruns the limit where a shell counts `ulimit -f` in blocks of 1024 bytes.
    ASSERT_GT(restore::shScript("movie.avi", {{"file_0001.tsl", 500}}).size(), 1024u);
    const QString told = c.split(split);
    EXPECT_TRUE(told.contains(split.outFile(u"movie.avi.sh"_s)) &&
                told.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << "told: " << told.toStdString();
    // The pieces and the cmd script fit within the limit, yet they must be gone too.
    EXPECT_EQ(listFolder(split.out()), QStringList()) << "the split left files behind";
  }
}

TEST(SelfRestoringSplit, MoreThan32767FullPieces) {
  Split split;
  makeSource(split, u"movie.avi"_s, 40000, 9);
  // 0.001 KB is 1 byte, so 40000 bytes give 40000 full pieces and an empty piece 40001, past the
  // range of a signed 16-bit number.
  SplitResult result = runSplit(*split.files, split.settings(u"0.001"_s), SelfRestoringForm());
  ASSERT_TRUE(result.split);
  EXPECT_EQ(result.plan.pieces, 40000);
  QList<QByteArray> lines = readFile(split.outFile(u"movie.avi.bat"_s)).split('\n');
  // 40001 copy lines, and an empty entry after the last LF. Entry i holds the line for piece i +
  // 1, so index 32767 names piece 32768.
  ASSERT_EQ(lines.size(), 40002);
  EXPECT_EQ(lines[32767], "copy /b \"movie.avi\"+\"file_32768.tsl\" \"movie.avi\"\r");
  EXPECT_EQ(lines[40000], "copy /b \"movie.avi\"+\"file_40001.tsl\" \"movie.avi\"\r");
  EXPECT_EQ(readFile(split.outFile(u"file_40001.tsl"_s)), QByteArray());
  EXPECT_EQ(restoreWithSh(split, u"movie.avi"_s), split.bytes);
}

}  // namespace
