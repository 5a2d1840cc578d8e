// The program runners of the tests: a child that hangs or crashes fails the test that ran it,
// and never reads as an exit code.
#include "tests/temp_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

TEST(ProgramRunners, GiveTheExitCodeAndTheOutput) {
  QByteArray out, err;
  EXPECT_EQ(runProgram(u"/bin/sh"_s, {u"-c"_s, u"echo out; echo err >&2; exit 3"_s}, &out, &err),
            3);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(err, "err\n");
  ProgramRun run = runProgramIn(QProcessEnvironment::systemEnvironment(), u"/bin/sh"_s,
                                {u"-c"_s, u"echo out; exit 0"_s}, 60000);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, u"out\n"_s);
  EXPECT_EQ(runProgram(u"/nonexistent/program"_s, {}), kNotStarted);
}

TEST(ProgramRunners, AChildStillRunningAfterTheWaitFailsTheTest) {
  ProgramRun run;
  EXPECT_NONFATAL_FAILURE(run = runProgramIn(QProcessEnvironment::systemEnvironment(),
                                             u"/bin/sleep"_s, {u"600"_s}, 100),
                          "still ran after");
  EXPECT_EQ(run.status, kStillRunning);
}

TEST(ProgramRunners, AChildEndedByASignalFailsTheTest) {
  // A shell that kills itself with each signal; none may read as exit 0 or any exit code.
  for (const char* signal : {"KILL", "SEGV", "ABRT"}) {
    SCOPED_TRACE(signal);
    const QStringList arguments{u"-c"_s, u"kill -"_s + QString::fromLatin1(signal) + u" $$"_s};
    int status = 0;
    EXPECT_NONFATAL_FAILURE(status = runProgram(u"/bin/sh"_s, arguments), "crashed");
    EXPECT_EQ(status, kCrashed);
    ProgramRun run;
    EXPECT_NONFATAL_FAILURE(run = runProgramIn(QProcessEnvironment::systemEnvironment(),
                                               u"/bin/sh"_s, arguments, 60000),
                            "crashed");
    EXPECT_EQ(run.status, kCrashed);
  }
}

}  // namespace
