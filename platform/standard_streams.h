// The process's standard output and standard error as places to write bytes to, and whether a
// person reads them on a terminal: what the command line needs of the system beside files.
#pragma once

#include <QString>
#include <cstdint>

namespace tesselon {

// An open stream of the process: a file descriptor on POSIX; a Windows HANDLE fits as well.
using StreamHandle = std::intptr_t;

StreamHandle standardOutputHandle();
StreamHandle standardErrorHandle();

// Whether `stream` is a terminal (a console window on Windows) rather than a pipe, a file or a
// device; false for a stream that is not open.
bool isTerminal(StreamHandle stream);

// Writes all `size` bytes of `data` to `stream`, going on after interrupting signals. Bytes for a
// terminal are UTF-8 text, which a system whose console takes other text converts. Throws
// RuntimeFailure, naming `name`, when the stream takes no more (a closed pipe, a full disk).
void writeAll(StreamHandle stream, const char* data, std::int64_t size, const QString& name);

// The same, for what is only a courtesy (a progress line): false, the rest left unwritten, where
// writeAll() would throw. Throws nothing.
bool tryWriteAll(StreamHandle stream, const char* data, std::int64_t size) noexcept;

}  // namespace tesselon
