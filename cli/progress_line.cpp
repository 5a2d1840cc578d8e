// The progress line: what it shows, how often, and how it leaves the terminal clean.
#include "cli/progress_line.h"

#include <cmath>

#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The fewest milliseconds between two drawings: at most ten a second.
constexpr qint64 kDrawIntervalMs = 100;

// Back to the start of the line and erase it to its end.
constexpr char kErase[] = "\r\033[K";

QString durationText(qint64 seconds) {
  const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
  return h > 0 ? QString::number(h) + u':' + two(m) + u':' + two(s)
               : QString::number(m) + u':' + two(s);
}

}  // namespace

ProgressLine::ProgressLine(QString label, bool enabled, StreamHandle stream)
    : label_(std::move(label)), stream_(stream), drawing_(enabled && isTerminal(stream)) {}

ProgressLine::~ProgressLine() { clear(); }

QString ProgressLine::bytesText(double bytes) {
  static const char16_t* const kUnits[] = {u"B", u"kB", u"MB", u"GB", u"TB", u"PB"};
  int unit = 0;
  while (bytes >= 999.5 && unit < 5) {
    bytes /= 1000;
    ++unit;
  }
  const int decimals = unit == 0 || bytes >= 99.95 ? 0 : bytes >= 9.995 ? 1 : 2;
  return QString::number(bytes, 'f', decimals) + u' ' + QString::fromUtf16(kUnits[unit]);
}

QString ProgressLine::text(const QString& label, qint64 done, qint64 total, qint64 elapsedMs,
                           qint64 doneAtStart) {
  if (total < 0) {
    QString line = label + u' ' + bytesText(static_cast<double>(done));
    if (elapsedMs >= kDrawIntervalMs && done > doneAtStart) {
      line += u"  "_s +
              bytesText(static_cast<double>(done - doneAtStart) * 1000.0 /
                        static_cast<double>(elapsedMs)) +
              u"/s"_s;
    }
    return line;
  }
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  QString line = label + u' ' + QString::number(percent).rightJustified(3) + u"% "_s +
                 bytesText(static_cast<double>(done)) + u" / "_s +
                 bytesText(static_cast<double>(total));
  // A rate needs some time and some bytes behind it; before that the time left is unknown.
  if (elapsedMs >= kDrawIntervalMs && done > doneAtStart) {
    const double rate =
        static_cast<double>(done - doneAtStart) * 1000.0 / static_cast<double>(elapsedMs);
    const qint64 left = static_cast<qint64>(std::ceil(static_cast<double>(total - done) / rate));
    line += u"  "_s + bytesText(rate) + u"/s  "_s +
            words::text("%1 left").arg(durationText(std::max<qint64>(0, left)));
  } else {
    line += u"  "_s + words::text("%1 left").arg(u"--:--"_s);
  }
  return line;
}

void ProgressLine::update(qint64 done, qint64 total) {
  if (!drawing_) return;
  if (!started_.isValid()) {
    started_.start();
    doneAtStart_ = done;
  }
  const qint64 now = started_.elapsed();
  if (lastDrawMs_ >= 0 && now - lastDrawMs_ < kDrawIntervalMs) return;
  lastDrawMs_ = now;
  write(QByteArray(kErase) + text(label_, done, total, now, doneAtStart_).toLocal8Bit());
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  write(QByteArray(kErase));
  // The next drawing still waits for its turn, so that output between drawings does not make
  // them more frequent.
  shown_ = false;
}

void ProgressLine::write(const QByteArray& bytes) {
  // The line is a courtesy: a terminal that stops taking it (closed, or a full buffer of a
  // stopped reader) ends the drawing, never the run.
  if (!tryWriteAll(stream_, bytes.constData(), bytes.size())) {
    drawing_ = false;
    shown_ = false;
  }
}

}  // namespace tesselon
