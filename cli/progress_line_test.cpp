// Tests of the progress line: drawn in place on a real pseudo-terminal, at most ten times a
// second and cleared at the end; nothing through a pipe or when silenced.
#include "cli/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QThread>

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QByteArray kErase = "\r\033[K";

// Both ends of a pseudo-terminal; the progress line draws on the terminal end.
struct Pty {
  Pty() {
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) master = terminal = -1;
    if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (terminal >= 0) close(terminal);
  }
  // Everything drawn so far.
  QByteArray drawn() const {
    QByteArray all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }
  int master = -1;
  int terminal = -1;
};

// Feeds a run of `totalMs` milliseconds to `line`, one update a millisecond.
void feed(ProgressLine& line, qint64 total, int totalMs) {
  for (int ms = 0; ms < totalMs; ++ms) {
    line.update(total * ms / totalMs, total);
    QThread::msleep(1);
  }
}

TEST(ProgressLineTest, DrawsInPlaceOnATerminalAtMostTenTimesASecondAndClearsAtTheEnd) {
  Pty pty;
  ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
  QElapsedTimer timer;
  timer.start();
  {
    ProgressLine line("分割中", true, pty.terminal);
    EXPECT_TRUE(line.drawing());
    feed(line, 1'000'000'000, 450);
  }
  const qint64 elapsed = timer.elapsed();
  const QByteArray drawn = pty.drawn();
  const QByteArray label = u"分割中 "_s.toUtf8();
  const qsizetype draws = drawn.count(kErase + label);
  EXPECT_GE(draws, 2) << drawn.toStdString();
  EXPECT_LE(draws, elapsed / 100 + 1) << drawn.toStdString();
  EXPECT_FALSE(drawn.contains('\n')) << "the line is redrawn in place, never scrolled";
  EXPECT_TRUE(drawn.endsWith(kErase)) << "the line is cleared at the end";
  // A later drawing carries the rate and the time left.
  const QString last = QString::fromUtf8(drawn.mid(drawn.lastIndexOf(kErase + label)));
  EXPECT_TRUE(last.contains(u"/ 1.00 GB"_s)) << last.toStdString();
  EXPECT_TRUE(last.contains(u"B/s  残り 0:0"_s)) << last.toStdString();
}

TEST(ProgressLineTest, ClearingLeavesRoomForOtherOutputAndTheLineComesBack) {
  Pty pty;
  ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
  ProgressLine line("結合中", true, pty.terminal);
  line.update(10, 100);
  line.clear();
  EXPECT_TRUE(pty.drawn().endsWith(kErase));
  QThread::msleep(110);
  line.update(50, 100);
  EXPECT_TRUE(pty.drawn().contains(u"結合中  50%"_s.toUtf8()));
}

TEST(ProgressLineTest, NothingIsWrittenThroughAPipeOrWhenSilenced) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  Pty pty;
  ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
  {
    ProgressLine piped("分割中", true, ends[1]);
    ProgressLine quiet("分割中", false, pty.terminal);
    EXPECT_FALSE(piped.drawing());
    EXPECT_FALSE(quiet.drawing());
    feed(piped, 1000, 150);
    feed(quiet, 1000, 150);
  }
  char c;
  EXPECT_EQ(read(ends[0], &c, 1), -1) << "the pipe got something";
  EXPECT_TRUE(pty.drawn().isEmpty());
  close(ends[0]);
  close(ends[1]);
}

TEST(ProgressLineTest, TheLineSaysPercentBytesRateAndTimeLeft) {
  struct Case {
    qint64 done, total, elapsedMs;
    QString line;
  };
  const Case cases[] = {
      {420'000'000, 1'000'000'000, 1200, u"分割中  42% 420 MB / 1.00 GB  350 MB/s  残り 0:02"_s},
      {0, 1'000'000'000, 1200, u"分割中   0% 0 B / 1.00 GB  残り --:--"_s},
      {5'000, 10'000, 50, u"分割中  50% 5.00 kB / 10.0 kB  残り --:--"_s},
      {1'000'000'000, 1'000'000'000, 4000, u"分割中 100% 1.00 GB / 1.00 GB  250 MB/s  残り 0:00"_s},
      {1'000'000, 10'000'000'000'000, 1000,
       u"分割中   0% 1.00 MB / 10.0 TB  1.00 MB/s  残り 2777:46:39"_s},
      // A stream's total is not known: the bytes read and the rate alone.
      {420'000'000, -1, 1200, u"分割中 420 MB  350 MB/s"_s},
      {420'000'000, -1, 50, u"分割中 420 MB"_s},
      {0, -1, 1200, u"分割中 0 B"_s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine::text("分割中", c.done, c.total, c.elapsedMs), c.line.toStdString());
  }
  // The rate counts what came after the first update only.
  EXPECT_EQ(ProgressLine::text("結合中", 600, 1000, 1000, 400),
            u"結合中  60% 600 B / 1.00 kB  200 B/s  残り 0:02"_s.toStdString());
  const std::pair<double, QString> sizes[] = {
      {0, u"0 B"_s},           {999, u"999 B"_s},      {1'000, u"1.00 kB"_s},
      {1'440, u"1.44 kB"_s},   {99'949, u"99.9 kB"_s}, {999'499, u"999 kB"_s},
      {999'500, u"1.00 MB"_s}, {2.5e15, u"2.50 PB"_s}, {3e18, u"3000 PB"_s}};
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(ProgressLine::bytesText(bytes), text.toStdString()) << bytes;
  }
}

}  // namespace
