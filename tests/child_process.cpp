/*
 * Starts a program with posix_spawn, its output going to files in a temporary folder, and follows
 * it by pid until it is reaped. running() and stop() collect the child's status and hand it to
 * note(), which sets ended_; wait() and kill() reap through running(), so a status is taken only
 * once.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace Qt::Literals::StringLiterals;

extern char** environ;

namespace tesselon {

namespace {

constexpr qint64 kLongestWaitMs = 60000;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, int openFiles,
                           bool pipedInput) {
  QStringList argv;
  if (openFiles > 0) {
    // sh -c takes the first word after the script as $0, here the program, and the rest as "$@".
    // The exec keeps the pid, so signals to pid_ reach the program and not a shell.
    argv << u"/bin/sh"_s << u"-c"_s
         << u"ulimit -n "_s + QString::number(openFiles) + uR"( && exec "$0" "$@")"_s;
  }
  argv << program << arguments;
  std::vector<QByteArray> bytes;
  for (const QString& a : argv) bytes.push_back(native(a));
  std::vector<char*> pointers;
  for (QByteArray& b : bytes) pointers.push_back(b.data());
  pointers.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the write end, which would hold its own input
  // open after closeInput(). The copy that dup2 puts on descriptor 0 does not carry the flag and
  // stays open.
  if (pipedInput && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray out = native(logs_.file(u"out"_s)), err = native(logs_.file(u"err"_s));
  if (pipedInput) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT, 0600);
  const JapaneseEnvironmentBlock japanese;
  // posix_spawn returns the error number itself instead of setting errno.
  const int result = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(),
                                 isOurs(program) ? japanese.get() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipedInput) {
    ::close(pipeEnds[0]);
    input_ = pipeEnds[1];
  }
  if (result != 0) {
    ADD_FAILURE() << "cannot start " << pointers[0] << ": " << std::strerror(result);
    // With -1, running() gives false and kill() returns at once.
    pid_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  closeInput();
  kill();
}

bool ChildProcess::running() {
  if (pid_ <= 0 || ended_) return false;
  int status;
  // WNOHANG gives 0 while the child lives; without WUNTRACED a stopped child counts as running
  // too.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) note(status);
  return !ended_;
}

bool ChildProcess::stop() {
  if (!running()) return false;
  ::kill(pid_, SIGSTOP);
  int status;
  // WUNTRACED also reports a stop, so the caller goes on only once the child really stands still
  // or has ended.
  while (::waitpid(pid_, &status, WUNTRACED) != pid_) {
    if (errno != EINTR) return false;
  }
  if (WIFSTOPPED(status)) return true;
  note(status);
  return false;
}

void ChildProcess::resume() { ::kill(pid_, SIGCONT); }

void ChildProcess::kill() {
  // Once reaped, the pid may belong to another process, so no signal may go to it.
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

int ChildProcess::wait() {
  QElapsedTimer waited;
  waited.start();
  while (running()) {
    if (waited.elapsed() > kLongestWaitMs) {
      ADD_FAILURE() << "child " << pid_ << " did not end within " << kLongestWaitMs << " ms";
      ::kill(pid_, SIGKILL);
    }
    ::usleep(1000);
  }
  return exitCode_;
}

void ChildProcess::send(const QByteArray& bytes) {
  for (qsizetype at = 0; at < bytes.size();) {
    // A pipe may take only part of the bytes, so the loop goes on from `at`; write blocks while
    // the pipe is full.
    const ssize_t n = ::write(input_, bytes.constData() + at, size_t(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "write to the child: " << std::strerror(errno);
    at += n;
  }
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  // Makes a second call, such as the destructor's, do nothing.
  input_ = -1;
}

QByteArray ChildProcess::out() const { return readFile(logs_.file(u"out"_s)); }
QByteArray ChildProcess::err() const { return readFile(logs_.file(u"err"_s)); }

void ChildProcess::note(int status) {
  ended_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tesselon
