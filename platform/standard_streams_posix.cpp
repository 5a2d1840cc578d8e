// The standard streams on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_streams.h"

namespace tesselon {

// Maps the portable stream calls onto descriptors 0, 1 and 2 and plain POSIX system calls.
// Failures come back as errno values, negated when reading, and nothing here opens or closes a
// descriptor.
StreamHandle standardInputHandle() { return STDIN_FILENO; }

StreamHandle standardOutputHandle() { return STDOUT_FILENO; }

StreamHandle standardErrorHandle() { return STDERR_FILENO; }

bool isTerminal(StreamHandle stream) { return ::isatty(static_cast<int>(stream)) == 1; }

// F_GETFL only queries the descriptor, so no input is consumed; a closed one gives -1.
bool isOpen(StreamHandle stream) { return ::fcntl(static_cast<int>(stream), F_GETFL) >= 0; }

std::int64_t readStream(StreamHandle stream, char* data, std::int64_t size) noexcept {
  const ssize_t n = ::read(static_cast<int>(stream), data, static_cast<size_t>(size));
  return n >= 0 ? n : -errno;
}

int writeStream(StreamHandle stream, const char* data, std::int64_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(stream), data, static_cast<size_t>(size));
    // Neither data nor size has moved, so the retry resumes after the bytes already taken.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing of a non-empty buffer would never end.
    if (n == 0) return EIO;
    data += n;
    size -= n;
  }
  return 0;
}

}  // namespace tesselon
