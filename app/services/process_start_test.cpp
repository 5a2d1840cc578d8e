// Real detached starts: exact arguments, no waiting, failures.
#include "app/services/process_start.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "platform/failure.h"
#include "tests/support/argument_recorder.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

TEST(ProcessStarter, StartsTheProgramWithExactlyTheArguments) {
  TempFolder temp;
  ArgumentRecorder recorder(temp.file(u"tools/rec.sh"_s));
  // Each entry would come out changed if a shell or a joined command line took part: the blank and
  // the line break would split an argument, $(touch x) would run, * would expand and the empty
  // text would vanish.
  const QStringList arguments = {u"a b"_s, u"\"quoted\""_s, u"$(touch x)"_s, u";"_s, u"-n"_s,
                                 u""_s,    u"日本語"_s,     u"\\"_s,         u"*"_s, u"a\nb"_s};
  makeSystemProcessStarter()->start(recorder.program(), arguments);
  // The start returns before the program has run, so the record has to be waited for.
  std::optional<QStringList> got = recorder.waitForArguments();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, arguments);
  EXPECT_FALSE(QFile::exists(temp.file(u"x"_s)));
}

TEST(ProcessStarter, ReturnsWhileTheProgramStillRuns) {
  // The program goes on only once the test has gone on past the start: a start that waited for
  // it would leave it nothing to go on with, and it would end without writing "done".
  TempFolder temp;
  const QString go = temp.file(u"go"_s), done = temp.file(u"done"_s);
  // Looks for $1 (go) up to 300 times, 0.1 s apart, so for about 30 s, then writes $2 (done) only
  // if go exists. The bound lets the script end even when go never comes.
  QString script = temp.write(u"waits.sh"_s,
                              "#!/bin/sh\n"
                              "i=0\n"
                              "while [ ! -e \"$1\" ] && [ $i -lt 300 ]; do\n"
                              "  sleep 0.1; i=$((i+1))\n"
                              "done\n"
                              "[ -e \"$1\" ] && echo done > \"$2\"\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  makeSystemProcessStarter()->start(script, {go, done});
  temp.write(u"go"_s, "");
  // The 40 s limit outlasts the script's 30 s or so of polling.
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(done) && clock.elapsed() < 40000) QThread::msleep(10);
  EXPECT_TRUE(QFile::exists(done));
}

TEST(ProcessStarter, ProgramsThatCannotStartAreFailures) {
  TempFolder temp;
  QString notRunnable = temp.write(u"plain.txt"_s, "text\n");
  // In order: no name, a path to nothing, a folder, a file without the execute right, and a bare
  // name to be looked up in PATH.
  for (const QString& program : {QString(), temp.file(u"missing"_s), temp.path(), notRunnable,
                                 u"no-such-program-tesselon"_s}) {
    EXPECT_THROW(makeSystemProcessStarter()->start(program, {u"a"_s}), RuntimeFailure)
        << program.toStdString();
  }
  // EXPECT_THROW checks only the type, so the kind is read in a catch of its own.
  try {
    makeSystemProcessStarter()->start(QString(), {});
    ADD_FAILURE() << "a program without a name started";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kNoProgram);
  }
}

}  // namespace
