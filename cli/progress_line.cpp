// The progress line: what it shows, how often, and how it leaves the terminal clean.
#include "cli/progress_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "words/translation.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tesselon {

namespace {

// The fewest milliseconds between two drawings: at most ten a second.
constexpr std::int64_t kDrawIntervalMs = 100;

// Back to the start of the line and erase it to its end.
constexpr char kErase[] = "\r\033[K";

// `n` in decimal, padded on the left with `fill` to `width` characters.
std::string numberText(std::int64_t n, std::size_t width = 0, char fill = ' ') {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  std::string text(digits, end);
  if (text.size() < width) text.insert(0, width - text.size(), fill);
  return text;
}

std::string durationText(std::int64_t seconds) {
  const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? numberText(h) + ':' + numberText(m, 2, '0') + ':' + numberText(s, 2, '0')
               : numberText(m) + ':' + numberText(s, 2, '0');
}

// Whether the terminal takes kErase. A Windows console does once asked to read escape
// sequences (Windows 10 and later); one that will not is not drawn on rather than filled with
// stray characters.
bool takesEscapes(StreamHandle stream) {
#ifdef _WIN32
  const HANDLE console = reinterpret_cast<HANDLE>(stream);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  (void)stream;
  return true;
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::string label, bool enabled, StreamHandle stream)
    : label_(std::move(label)),
      stream_(stream),
      drawing_(enabled && isTerminal(stream) && takesEscapes(stream)) {}

ProgressLine::~ProgressLine() { clear(); }

std::string ProgressLine::bytesText(double bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  int unit = 0;
  while (bytes >= 999.5 && unit < 5) {
    bytes /= 1000;
    ++unit;
  }
  const int decimals = unit == 0 || bytes >= 99.95 ? 0 : bytes >= 9.995 ? 1 : 2;
  // Fixed notation with a period whatever the locale; room for the largest double in full.
  char digits[400];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, bytes, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end) + ' ' + kUnits[unit];
}

std::string ProgressLine::text(const std::string& label, std::int64_t done, std::int64_t total,
                               std::int64_t elapsedMs, std::int64_t doneAtStart) {
  if (total < 0) {
    std::string line = label + ' ' + bytesText(static_cast<double>(done));
    if (elapsedMs >= kDrawIntervalMs && done > doneAtStart) {
      line += "  " +
              bytesText(static_cast<double>(done - doneAtStart) * 1000.0 /
                        static_cast<double>(elapsedMs)) +
              "/s";
    }
    return line;
  }
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  std::string line = label + ' ' + numberText(percent, 3) + "% " +
                     bytesText(static_cast<double>(done)) + " / " +
                     bytesText(static_cast<double>(total));
  // A rate needs some time and some bytes behind it; before that the time left is unknown.
  if (elapsedMs >= kDrawIntervalMs && done > doneAtStart) {
    const double rate =
        static_cast<double>(done - doneAtStart) * 1000.0 / static_cast<double>(elapsedMs);
    const auto left =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(total - done) / rate));
    line += "  " + bytesText(rate) + "/s  " +
            words::text("%1 left").arg(durationText(std::max<std::int64_t>(0, left))).str();
  } else {
    line += "  " + words::text("%1 left").arg("--:--").str();
  }
  return line;
}

void ProgressLine::update(std::int64_t done, std::int64_t total) {
  if (!drawing_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = now;
    doneAtStart_ = done;
  }
  const std::int64_t elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *started_).count();
  if (lastDrawMs_ >= 0 && elapsedMs - lastDrawMs_ < kDrawIntervalMs) return;
  lastDrawMs_ = elapsedMs;
  write(kErase + text(label_, done, total, elapsedMs, doneAtStart_));
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  write(kErase);
  // The next drawing still waits for its turn, so that output between drawings does not make
  // them more frequent.
  shown_ = false;
}

void ProgressLine::write(const std::string& bytes) {
  // The line is a courtesy: a terminal that stops taking it (closed, or a full buffer of a
  // stopped reader) ends the drawing, never the run. One write a drawing, whole characters in
  // it, as a Windows console is given them as wide characters.
  if (!tryWriteAll(stream_, bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
    drawing_ = false;
    shown_ = false;
  }
}

}  // namespace tesselon
