// Standard input as a stream, on POSIX.
#include "platform/input_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

class StandardInput final : public InputStream {
 public:
  qint64 readSome(char* data, qint64 size) override {
    if (ended_ || size <= 0) return 0;
    const ssize_t n = ::read(STDIN_FILENO, data, static_cast<size_t>(size));
    if (n > 0) return n;
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    // Without SA_RESTART an interrupting signal ends the read early: the caller looks why.
    if (errno == EINTR) return 0;
    throw failureFromErrno(u"read"_s, name(), errno);
  }

  bool atEnd() const override { return ended_; }
  QString name() const override { return words::text("standard input"); }

 private:
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputStream> standardInput() {
  auto input = std::make_unique<StandardInput>();
  if (::fcntl(STDIN_FILENO, F_GETFL) < 0) {
    throw RuntimeFailure(u"read"_s, input->name(), words::text("Standard input is not open."));
  }
  if (::isatty(STDIN_FILENO) == 1) {
    throw RuntimeFailure(u"read"_s, input->name(),
                         words::text("Standard input is a terminal. Give the data to split "
                                     "through a pipe or a redirection (e.g. tar c DIR | "
                                     "tesselon-cli split --name DIR.tar -)."));
  }
  return input;
}

}  // namespace tesselon
