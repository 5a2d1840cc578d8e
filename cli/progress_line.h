// The progress line of tesselon-cli: one line on a terminal, redrawn in place while a long run
// goes on, and nothing at all where the output is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/standard_streams.h"

namespace tesselon {

class ProgressLine {
 public:
  // Draws on `stream` (standard error by default), and only when `enabled` and `stream` is a
  // terminal. `label` leads the line ("Splitting", in the language in use).
  explicit ProgressLine(std::string label, bool enabled = true,
                        StreamHandle stream = standardErrorHandle());
  // Clears the line, so that what comes after starts on a clean line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` of `total` bytes are through; a `total` below 0 is not known (a stream), and the line
  // then shows the bytes done and the rate alone. Redraws the line (percent, bytes done of total, the rate
  // since the first update and the time left at that rate) at most ten times a second. The rate
  // counts from the first update, so that the time a run takes to prepare does not lower it.
  void update(std::int64_t done, std::int64_t total);

  // Takes the line off the screen so that other output can be written; the next update draws it
  // again.
  void clear();

  // Whether the line is drawn at all.
  bool drawing() const { return drawing_; }

  // The line for `done` of `total` bytes, `elapsedMs` milliseconds after `doneAtStart` bytes
  // were through, as it is drawn.
  static std::string text(const std::string& label, std::int64_t done, std::int64_t total,
                          std::int64_t elapsedMs, std::int64_t doneAtStart = 0);

  // `bytes` in units of 1000 with three significant digits ("420 MB", "1.44 kB", "999 B").
  static std::string bytesText(double bytes);

 private:
  void write(const std::string& bytes);

  std::string label_;
  StreamHandle stream_;
  bool drawing_;
  bool shown_ = false;
  std::optional<std::chrono::steady_clock::time_point> started_;  // the first update's time
  std::int64_t doneAtStart_ = 0;
  std::int64_t lastDrawMs_ = -1;
};

}  // namespace tesselon
