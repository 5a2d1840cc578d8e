// Standard output and standard error on POSIX.
#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

StreamHandle standardOutputHandle() { return STDOUT_FILENO; }

StreamHandle standardErrorHandle() { return STDERR_FILENO; }

bool isTerminal(StreamHandle stream) { return ::isatty(static_cast<int>(stream)) == 1; }

namespace {

// Writes all of `size` bytes; 0, or the errno of the write that failed.
int writeFully(StreamHandle stream, const char* data, std::int64_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(stream), data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing of a non-empty buffer would never end.
    if (n == 0) return EIO;
    data += n;
    size -= n;
  }
  return 0;
}

}  // namespace

void writeAll(StreamHandle stream, const char* data, std::int64_t size, const QString& name) {
  if (const int err = writeFully(stream, data, size); err != 0) {
    throw failureFromErrno(u"write"_s, name, err);
  }
}

bool tryWriteAll(StreamHandle stream, const char* data, std::int64_t size) noexcept {
  return writeFully(stream, data, size) == 0;
}

}  // namespace tesselon
