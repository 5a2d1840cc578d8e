// Standard input as a stream, on POSIX.
#include "platform/input_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/failure.h"
#include "words/translation.h"

namespace tesselon {

namespace {

// The words as text, whether words::text() gives a QString or a value that converts to
// std::string.
template <typename Words>
std::string textOf(const Words& words) {
  if constexpr (requires { words.toStdString(); }) {
    return words.toStdString();
  } else {
    return std::string(words);
  }
}

class StandardInput final : public InputStream {
 public:
  std::int64_t readSome(char* data, std::int64_t size) override {
    if (ended_ || size <= 0) return 0;
    const ssize_t n = ::read(STDIN_FILENO, data, static_cast<size_t>(size));
    if (n > 0) return n;
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    // Without SA_RESTART an interrupting signal ends the read early: the caller looks why.
    if (errno == EINTR) return 0;
    throw failureFromErrno("read", name(), errno);
  }

  bool atEnd() const override { return ended_; }
  std::string name() const override { return textOf(words::text("standard input")); }

 private:
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputStream> standardInput() {
  auto input = std::make_unique<StandardInput>();
  if (::fcntl(STDIN_FILENO, F_GETFL) < 0) {
    throw RuntimeFailure("read", input->name(), textOf(words::text("Standard input is not open.")));
  }
  if (::isatty(STDIN_FILENO) == 1) {
    throw RuntimeFailure("read", input->name(),
                         textOf(words::text("Standard input is a terminal. Give the data to split "
                                            "through a pipe or a redirection (e.g. tar c DIR | "
                                            "tesselon-cli split --name DIR.tar -).")));
  }
  return input;
}

}  // namespace tesselon
