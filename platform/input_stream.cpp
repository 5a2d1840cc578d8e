// Standard input as a stream.
#include "platform/input_stream.h"

#include <cerrno>
#include <string>

#include "platform/failure.h"
#include "platform/standard_streams.h"
#include "words/translation.h"

namespace tesselon {

namespace {

// Hands out standard input in chunks through one process-wide handle, which the factory checks
// before any read. A read that meets the end sets a flag, and later reads then return 0 without
// touching the handle.
class StandardInput final : public InputStream {
 public:
  std::int64_t readSome(char* data, std::int64_t size) override {
    // Without the size check, a zero-byte read would return 0 and be mistaken for the end of the
    // stream.
    if (ended_ || size <= 0) return 0;
    const std::int64_t n = readStream(standardInputHandle(), data, size);
    if (n > 0) return n;
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    // Without SA_RESTART an interrupting signal ends the read early: the caller looks why.
    if (n == -EINTR) return 0;
    // A failed read arrives as a negated errno, so -EIO is turned back into EIO here.
    throw failureFromErrno("read", name(), static_cast<int>(-n));
  }

  bool atEnd() const override { return ended_; }
  std::string name() const override { return words::text("standard input"); }

 private:
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputStream> standardInput() {
  // Built before the checks because both failure messages take their name from it.
  auto input = std::make_unique<StandardInput>();
  if (!isOpen(standardInputHandle())) {
    throw RuntimeFailure("read", input->name(), words::text("Standard input is not open.").str());
  }
  if (isTerminal(standardInputHandle())) {
    throw RuntimeFailure("read", input->name(),
                         words::text("Standard input is a terminal. Give the data to split "
                                     "through a pipe or a redirection (e.g. tar c DIR | "
                                     "tesselon-cli split --name DIR.tar -).")
                             .str());
  }
  return input;
}

}  // namespace tesselon
