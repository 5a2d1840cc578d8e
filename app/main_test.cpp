// Tests of the window program at the command line: --help and --version without a display, an
// unattended start-up that fails ending the program instead of leaving its window open, and the
// language that the locale settings choose.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/sanitizer.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kApp = QString::fromUtf8(TESSELON_APP_PATH);

// The window program's run; -2 means it was still running after the wait (it opened its window).
ProgramRun runApp(const QStringList& arguments, const QProcessEnvironment& env) {
  return runProgramIn(env, kApp, arguments, 30000);
}

TEST(WindowProgram, HelpAndVersionAnswerWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  for (const char* option : {"--help", "-h"}) {
    ProgramRun e = runApp({QString::fromLatin1(option)}, env);
    EXPECT_EQ(e.status, 0) << e.err.toStdString();
    EXPECT_TRUE(e.out.startsWith(u"使い方: tesselon [FILE]"_s)) << e.out.toStdString();
    EXPECT_TRUE(e.out.contains(u"TESSELON_UNATTENDED"_s));
    EXPECT_TRUE(e.err.isEmpty()) << e.err.toStdString();
  }
  for (const char* option : {"--version", "-V"}) {
    ProgramRun e = runApp({QString::fromLatin1(option)}, env);
    EXPECT_EQ(e.status, 0) << e.err.toStdString();
    EXPECT_EQ(e.out.toStdString(), "tesselon " TESSELON_VERSION "\n");
  }
}

TEST(WindowProgram, AnUnattendedStartUpThatFailsEndsWithANonZeroStatus) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  TempFolder folder;

  // A file that cannot be opened.
  ProgramRun missing = runApp({folder.file(u"none.avi"_s)}, env);
  EXPECT_EQ(missing.status, 1) << missing.err.toStdString();
  EXPECT_TRUE(missing.err.contains(u"エラー: 不明な引数です。"_s)) << missing.err.toStdString();

  // A join that the system refuses: both names of the rebuilt file are taken.
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings s;
  s.source = folder.write(u"movie.avi"_s, patternBytes(4500, 2)).toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"2"_s).toStdString();
  s.outputLocation = folder.path().toStdString();
  ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  folder.write(u"tesselon/movie.avi"_s, "taken");
  folder.write(u"tesselon/movie.aviTSL.bak"_s, "taken too");
  ProgramRun refused = runApp({folder.file(u"tesselon/file_0001.tsl"_s)}, env);
  EXPECT_EQ(refused.status, 1) << refused.err.toStdString();
  // The reason first (the name that is taken), then the start-up message.
  EXPECT_TRUE(refused.err.contains(u"エラー: "_s + folder.file(u"tesselon/movie.aviTSL.bak: "_s)))
      << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(u"\n不明な引数です。"_s)) << refused.err.toStdString();
  EXPECT_EQ(readFile(folder.file(u"tesselon/movie.avi"_s)), QByteArray("taken"));
}

// The real program under the locale settings a user runs it with: the window in English where
// they name English, and under the C/POSIX locale and Japanese locales in the Japanese, byte for
// byte, that it has always shown; --help, read at a terminal, in Japanese only where they name
// Japanese, as tesselon-cli. The unattended program writes its boxes to standard error.
TEST(WindowProgram, TheLocaleSettingsChooseTheLanguage) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  struct Locale {
    const char* what;
    std::vector<std::pair<const char*, const char*>> variables;
    bool english;      // the window's
    bool helpEnglish;  // --help's
  };
  const Locale locales[] = {
      // (A run with none of them set at all speaks the runner's Japanese: tests/temp_folder.h.)
      {"LANG empty", {{"LANG", ""}}, false, true},
      {"LANG=C", {{"LANG", "C"}}, false, true},
      {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "ja_JP.UTF-8"}}, false, true},
      {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, false, true},
      {"LANG=ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}}, false, false},
      {"LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, true, true},
      {"LC_ALL=en_GB.UTF-8 over LANG=ja_JP.UTF-8",
       {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ja_JP.UTF-8"}},
       true,
       true},
      {"LC_MESSAGES=en_AU.UTF-8",
       {{"LC_MESSAGES", "en_AU.UTF-8"}, {"LANG", "ja_JP.UTF-8"}},
       true,
       true},
  };
  TempFolder folder;
  const QString missing = folder.file(u"none.avi"_s);
  const QString first = [&] {
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    SplitSettings s;
    s.source = folder.write(u"movie.avi"_s, patternBytes(2500, 3)).toStdString();
    s.baseName = (u"movie.avi"_s).toStdString();
    s.sizeText = (u"1"_s).toStdString();
    s.outputLocation = folder.path().toStdString();
    EXPECT_TRUE(runSplit(*files, s, ChainedForm()).split);
    return folder.file(u"tesselon/file_0001.tsl"_s);
  }();
  const QString out = folder.file(u"tesselon/"_s);
  for (const Locale& l : locales) {
    SCOPED_TRACE(l.what);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      env.remove(QString::fromLatin1(name));
    }
    for (const auto& [name, value] : l.variables) {
      env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    ProgramRun help = runApp({u"--help"_s}, env);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.section(u'\n', 0, 0).toUtf8(), l.helpEnglish
                                                          ? QByteArray("Usage: tesselon [FILE]...")
                                                          : QByteArray("使い方: tesselon [FILE]..."));

    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
    ProgramRun failed = runApp({missing}, env);
    EXPECT_EQ(failed.status, 1);
    const QByteArray startup =
        l.english ? QByteArray(
                        "Error: The argument could not be used. Try another folder to "
                        "restore to, for instance.\n")
                  : QByteArray("エラー: 不明な引数です。復元先を変えてみる等してみてください。\n");
    EXPECT_TRUE(failed.err.toUtf8().contains(startup)) << failed.err.toStdString();

    QFile::remove(out + u"movie.avi"_s);
    ProgramRun joined = runApp({first}, env);
    EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
    const QString done =
        l.english ? u"Done: Done.\nRebuilt file: movie.avi\nFolder: "_s + out
                  : u"完了: 完了しました。\n作成したファイル: movie.avi\nフォルダー: "_s + out;
    EXPECT_TRUE(joined.err.toUtf8().contains((done + u"\n"_s).toUtf8()))
        << joined.err.toStdString();
  }
}

}  // namespace
