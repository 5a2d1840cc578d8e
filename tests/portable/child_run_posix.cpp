// The child-process runner of tests/portable/child_run.h on POSIX: posix_spawn with three pipes,
// polled together until both outputs end, then waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/portable/child_run.h"

// Starts a program with its three standard streams on pipes and serves them from a single thread.
// The argument and environment strings are built first and must outlive the spawn, which gets only
// pointers into them. After it the runner drops the child's pipe ends, then a poll loop sends
// input and collects both outputs until both have ended or the hang limit passes. Only then is the
// child reaped and its end sorted into exit status, crash or hang.
extern char** environ;

namespace tesselon::portable {

namespace {

// Closes what it holds once; -1 is nothing.
struct Descriptor {
  int fd = -1;
  ~Descriptor() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool makePipe(Descriptor& read, Descriptor& write) {
  int ends[2];
  // Close-on-exec keeps the runner's ends out of the child; a copy of the input's write end there
  // would keep its standard input from ever ending. The dup2 copies made for the child do not
  // carry the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read.fd = ends[0];
  write.fd = ends[1];
  return true;
}

// The runner's environment with the request's changes, as "NAME=VALUE" strings.
std::vector<std::string> childEnvironment(const ChildRequest& request) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : request.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> block;
  for (const auto& [name, value] : variables) block.push_back(name + '=' + value);
  return block;
}

}  // namespace

ChildResult runChild(const ChildRequest& request) {
  ChildResult result;
  Descriptor inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  if (!request.workingFolder.empty()) {
    // glibc 2.29 and later; the folder is the test's own, so a failure shows as a failed start.
    posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
  }
  const std::string program = request.program.string();
  std::vector<std::string> argumentTexts = {program};
  argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings themselves, so argumentTexts must not change from here
  // until the spawn returns.
  for (std::string& a : argumentTexts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = childEnvironment(request);
  std::vector<char*> envp;
  for (std::string& e : environmentTexts) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    result.failure = program + ": " + std::strerror(spawned);
    return result;
  }
  result.started = true;
  inRead.close();
  // While the runner held a write end of its own, reading the outputs would never reach their end.
  outWrite.close();
  errWrite.close();

  // A child that ends without reading its input must not stop the runner with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  // Set after the spawn, because an ignored signal stays ignored across exec and the child would
  // inherit it.
  sigaction(SIGPIPE, &ignore, &previous);
  const std::string input = request.input.value_or(std::string());
  std::size_t sent = 0;
  if (sent == input.size()) inWrite.close();
  // A blocking write of more than the pipe has room for would stall the loop, leaving the outputs
  // unread while the child may be waiting to write.
  if (inWrite.fd >= 0) fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(request.hangLimitSeconds);
  char buffer[65536];
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    pollfd watched[3];
    nfds_t count = 0;
    for (Descriptor* d : {&outRead, &errRead}) {
      if (d->fd >= 0) watched[count++] = {d->fd, POLLIN, 0};
    }
    if (inWrite.fd >= 0) watched[count++] = {inWrite.fd, POLLOUT, 0};
    // Wakes at least once a second, so the hang limit is noticed even when the child is silent.
    const int ready = poll(watched, count, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      result.hung = true;
      break;
    }
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      // Hang-ups and errors show here too, without being asked for; the read or write below then
      // tells what happened.
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == inWrite.fd) {
        const ssize_t n = write(inWrite.fd, input.data() + sent, input.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // Counting all input as sent makes the next line close the pipe; a full pipe or an
        // interrupted call just waits for the next round.
        if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();  // it stopped reading
        if (sent == input.size()) inWrite.close();
        continue;
      }
      Descriptor& d = watched[i].fd == outRead.fd ? outRead : errRead;
      std::string& into = &d == &outRead ? result.out : result.err;
      const ssize_t n = read(d.fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        d.close();
      }
    }
  }
  // Input may be left over when the loop ends; closing comes before the wait so that a child still
  // reading sees the end.
  inWrite.close();
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else {
    // The runner's own SIGKILL also ends the child by a signal, but that counts as hung, not
    // crashed; status stays -1 either way.
    result.crashed = !result.hung;
  }
  return result;
}

std::filesystem::path ownProgramPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::string executableName(const std::string& name) { return name; }

}  // namespace tesselon::portable
