// Loaded into a real program with LD_PRELOAD, so that the disk refuses a flush the way a failing
// disk does: the call that TESSELON_REFUSE_FLUSH names ("fdatasync", "fsync" or "syncfs") fails
// with EIO without reaching the system, and every other one goes on to the C library. Each call
// is noted, a line each ("fsync", "fdatasync refused"), in the file TESSELON_FLUSH_LOG where that
// is set, with "loaded" first, so that a test can tell that the program got this far and made the
// call. Built without sanitizers: it is loaded before everything else of the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void note(const char* call, bool refused) {
  const char* log = std::getenv("TESSELON_FLUSH_LOG");
  if (!log) return;
  const int saved = errno;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char line[64] = {};
    std::strncat(line, call, 32);
    std::strcat(line, refused ? " refused\n" : "\n");
    (void)!::write(fd, line, std::strlen(line));  // one write: lines of threads stay whole
    ::close(fd);
  }
  errno = saved;
}

// Whether the call `name` is to fail; noted either way.
bool refuses(const char* name) {
  const char* which = std::getenv("TESSELON_REFUSE_FLUSH");
  const bool refused = which && std::strcmp(which, name) == 0;
  note(name, refused);
  return refused;
}

using Flush = int (*)(int);

int forward(const char* name, int fd) {
  if (refuses(name)) {
    errno = EIO;
    return -1;
  }
  auto real = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

__attribute__((constructor)) void loaded() { note("loaded", false); }

}  // namespace

extern "C" {
int fdatasync(int fd) { return forward("fdatasync", fd); }
int fsync(int fd) { return forward("fsync", fd); }
int syncfs(int fd) { return forward("syncfs", fd); }
}
