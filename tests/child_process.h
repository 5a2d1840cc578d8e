// A program run as a child process that a test stops, kills at any moment and reaps: for the
// kill -9 tests. Its standard output and error go to files of its own; its standard input is
// /dev/null, or a pipe that the test writes. tesselon-cli and the window run in
// japaneseEnvironment(), as runProgram runs them. A child still there at the end is killed.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/temp_folder.h"

namespace tesselon {

class ChildProcess {
 public:
  // Runs `program` with `arguments`; under a limit of `openFiles` open files (soft and hard,
  // set by a real `sh` before it becomes the program) when that is above 0; reading a pipe that
  // send() writes when `pipedInput`.
  ChildProcess(const QString& program, const QStringList& arguments, int openFiles = 0,
               bool pipedInput = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }

  // True while the child has not ended; reaps it when it has.
  bool running();

  // Stops the child where it is; false when it ended before the signal reached it.
  bool stop();
  void resume();

  // Kills the child with SIGKILL, stopped or not, and reaps it.
  void kill();

  // Waits (at most a minute, then kills it) for the child to end: its exit code, or -1 when a
  // signal ended it.
  int wait();
  int exitCode() const { return exitCode_; }

  // Sends all of `bytes` down the pipe of standard input (the child reads them as they come).
  void send(const QByteArray& bytes);
  // The end of the input.
  void closeInput();

  QByteArray out() const;
  QByteArray err() const;

 private:
  void note(int status);

  TempFolder logs_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
};

}  // namespace tesselon
