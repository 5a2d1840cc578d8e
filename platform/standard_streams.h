// The process's standard input as a place to read bytes from, its standard output and standard
// error as places to write bytes to, and whether a person reads them on a terminal: what the
// command line needs of the system beside files.
#pragma once

#include <cstdint>
#include <string>

namespace tesselon {

// An open stream of the process: a file descriptor on POSIX, a HANDLE on Windows.
using StreamHandle = std::intptr_t;

StreamHandle standardInputHandle();
StreamHandle standardOutputHandle();
StreamHandle standardErrorHandle();

// Whether `stream` is a terminal (a console on Windows) rather than a pipe, a file or a device;
// false for a stream that is not open.
bool isTerminal(StreamHandle stream);

// Whether `stream` is open (a closed standard input is not).
bool isOpen(StreamHandle stream);

// Reads at most `size` bytes into `data`: the count read (0 at the end of the stream, also when
// a pipe's writer is gone), or minus the errno value of a failure (-EINTR when a signal cut the
// wait short). Throws nothing.
std::int64_t readStream(StreamHandle stream, char* data, std::int64_t size) noexcept;

// Writes all `size` bytes of `data` to `stream`, going on after interrupting signals: 0 when all
// went, else the errno value of the failure (on Windows the system's error mapped to the nearest:
// EPIPE for a closed pipe, ENOSPC for a full disk, EBADF for no stream, EIO otherwise). Bytes for
// a terminal are UTF-8 text; a Windows console is given them as wide characters (each call
// should hold whole characters: a sequence cut between two calls shows as U+FFFD), a pipe or a
// file takes them as they are on every system.
int writeStream(StreamHandle stream, const char* data, std::int64_t size) noexcept;

// writeStream(), throwing RuntimeFailure, naming `name`, when the stream takes no more (a closed
// pipe, a full disk).
void writeAll(StreamHandle stream, const char* data, std::int64_t size, const std::string& name);

// The same, for what is only a courtesy (a progress line): false, the rest left unwritten, where
// writeAll() would throw. Throws nothing.
bool tryWriteAll(StreamHandle stream, const char* data, std::int64_t size) noexcept;

}  // namespace tesselon
