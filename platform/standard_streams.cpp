// The failures of writes to the standard streams, the same on every system.
#include "platform/standard_streams.h"

#include <type_traits>
#include <utility>

#include "platform/failure.h"

namespace tesselon {

namespace {

// The failure type's own text for `utf8`, whichever string type it keeps its paths in.
template <typename Text>
Text failureText(const std::string& utf8) {
  if constexpr (std::is_same_v<Text, std::string>) {
    return utf8;
  } else {
    return Text::fromStdString(utf8);
  }
}

using FailureText = std::decay_t<decltype(std::declval<RuntimeFailure>().path())>;

}  // namespace

void writeAll(StreamHandle stream, const char* data, std::int64_t size, const std::string& name) {
  if (const int err = writeStream(stream, data, size); err != 0) {
    throw failureFromErrno(failureText<FailureText>("write"), failureText<FailureText>(name), err);
  }
}

bool tryWriteAll(StreamHandle stream, const char* data, std::int64_t size) noexcept {
  return writeStream(stream, data, size) == 0;
}

}  // namespace tesselon
