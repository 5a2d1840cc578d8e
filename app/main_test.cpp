// Tests of the window program at the command line: --help and --version without a display, and
// an unattended start-up that fails ending the program instead of leaving its window open.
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
  s.source = folder.write(u"movie.avi"_s, patternBytes(4500, 2));
  s.baseName = u"movie.avi"_s;
  s.sizeText = u"2"_s;
  s.outputLocation = folder.path();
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

}  // namespace
