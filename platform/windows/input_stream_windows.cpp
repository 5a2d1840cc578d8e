// Standard input as a stream, on Windows: ReadFile on the process's standard input handle.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/failure.h"
#include "platform/input_stream.h"
#include "platform/windows/windows_errors.h"
#include "words/translation.h"

namespace tesselon {

namespace {

class StandardInput final : public InputStream {
 public:
  explicit StandardInput(HANDLE handle) : handle_(handle) {}

  std::int64_t readSome(char* data, std::int64_t size) override {
    if (ended_ || size <= 0) return 0;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size, 1 << 30));
    if (!::ReadFile(handle_, data, want, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // The writing end of a pipe closed: the end of the stream, as on POSIX.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        ended_ = true;
        return 0;
      }
      throw failureFromWindows("read", name(), error);
    }
    if (got == 0) ended_ = true;
    return got;
  }

  bool atEnd() const override { return ended_; }
  std::string name() const override { return words::text("standard input").str(); }

 private:
  HANDLE handle_;  // the process's, not ours to close
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputStream> standardInput() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  const std::string name = words::text("standard input").str();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)) {
    throw RuntimeFailure("read", name, words::text("Standard input is not open.").str());
  }
  // A console (or another character device that waits for typing).
  if (::GetFileType(handle) == FILE_TYPE_CHAR) {
    throw RuntimeFailure("read", name,
                         words::text("Standard input is a terminal. Give the data to split "
                                     "through a pipe or a redirection (e.g. tar c DIR | "
                                     "tesselon-cli split --name DIR.tar -).")
                             .str());
  }
  return std::make_unique<StandardInput>(handle);
}

}  // namespace tesselon
