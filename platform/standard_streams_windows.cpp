// Standard output and standard error on Windows: a console takes text as wide characters, a pipe
// or a file takes the bytes.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/standard_streams.h"

namespace tesselon {

namespace {

HANDLE handleOf(StreamHandle stream) { return reinterpret_cast<HANDLE>(stream); }

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the pipe is being closed
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The UTF-8 text as wide characters for the console (U+FFFD for bytes that are not UTF-8), in
// parts small enough for one WriteConsoleW each.
int writeConsole(HANDLE console, const char* data, std::int64_t size) {
  constexpr std::int64_t kPart = 1 << 20;
  while (size > 0) {
    std::int64_t part = size < kPart ? size : kPart;
    // A part ends on a character's first byte, not inside one.
    while (part < size && part > 0 && (static_cast<unsigned char>(data[part]) & 0xC0) == 0x80) {
      --part;
    }
    if (part == 0) part = size < kPart ? size : kPart;
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(part), nullptr, 0);
    if (count <= 0) return EIO;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(part), wide.data(), count);
    const wchar_t* at = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, at, left, &written, nullptr)) return errnoOf(::GetLastError());
      if (written == 0) return EIO;
      at += written;
      left -= written;
    }
    data += part;
    size -= part;
  }
  return 0;
}

}  // namespace

StreamHandle standardInputHandle() {
  return reinterpret_cast<StreamHandle>(::GetStdHandle(STD_INPUT_HANDLE));
}

StreamHandle standardOutputHandle() {
  return reinterpret_cast<StreamHandle>(::GetStdHandle(STD_OUTPUT_HANDLE));
}

StreamHandle standardErrorHandle() {
  return reinterpret_cast<StreamHandle>(::GetStdHandle(STD_ERROR_HANDLE));
}

bool isTerminal(StreamHandle stream) { return isConsole(handleOf(stream)); }

bool isOpen(StreamHandle stream) {
  const HANDLE handle = handleOf(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::int64_t readStream(StreamHandle stream, char* data, std::int64_t size) noexcept {
  const HANDLE handle = handleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -EBADF;
  constexpr std::int64_t kLargest = 1 << 30;
  DWORD got = 0;
  if (!::ReadFile(handle, data, static_cast<DWORD>(size < kLargest ? size : kLargest), &got,
                  nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of a pipe is gone: the end of the stream, as on POSIX.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return -errnoOf(error);
  }
  return got;
}

int writeStream(StreamHandle stream, const char* data, std::int64_t size) noexcept {
  const HANDLE handle = handleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return size > 0 ? EBADF : 0;
  try {
    if (isConsole(handle)) return writeConsole(handle, data, size);
  } catch (...) {  // no memory for the wide text
    return ENOMEM;
  }
  while (size > 0) {
    const DWORD part = size > (1 << 30) ? DWORD{1} << 30 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle, data, part, &written, nullptr)) return errnoOf(::GetLastError());
    // A write that takes nothing of a non-empty buffer would never end.
    if (written == 0) return EIO;
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace tesselon
