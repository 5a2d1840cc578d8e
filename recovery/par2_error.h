// The one failure of the PAR2 units: what was refused and why, in words for a log or a message.
#pragma once

#include <stdexcept>
#include <string>

namespace tesselon {

namespace recovery {

// Thrown when recovery data is malformed, does not fit the set, or cannot rebuild what is lost,
// and when a caller's reader or writer reports that it failed. what() says why, in English; the
// edges choose the user's words.
class Par2Error : public std::runtime_error {
 public:
  explicit Par2Error(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace recovery

}  // namespace tesselon
