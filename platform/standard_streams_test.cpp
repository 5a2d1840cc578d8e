// Tests of the standard streams on real pipes, files and a pseudo-terminal.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/failure.h"

using namespace tesselon;

namespace {

// Runs the stream functions against real descriptors: a pseudo-terminal, pipes and /dev/null. One
// test tells terminals from other descriptors, one sends a large buffer through writeAll while a
// thread drains the pipe, and one compares how writeAll and tryWriteAll report the same refusal.
TEST(StandardStreams, OnlyATerminalIsATerminal) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int file = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(isTerminal(terminal));
  EXPECT_FALSE(isTerminal(pipeEnds[1]));
  // /dev/null is a character device, as a terminal is, so a check of the file type alone would
  // fail here.
  EXPECT_FALSE(isTerminal(file));
  for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1], file}) ::close(fd);
  EXPECT_FALSE(isTerminal(file)) << "a stream no longer open";
}

TEST(StandardStreams, WritesEveryByteThroughAPipeOfLessRoom) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // More than a pipe holds at once, so that the writes come in parts while the reader reads.
  std::string bytes(3 * 65536 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not divide 4096, so swapped blocks would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) read.append(buffer, n);
  });
  writeAll(pipeEnds[1], bytes.data(), static_cast<std::int64_t>(bytes.size()), "-");
  ::close(pipeEnds[1]);
  // Closing the writing end let the reader's loop finish; the join must precede any look at its
  // string.
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(read, bytes);
}

TEST(StandardStreams, AStreamThatTakesNothingIsAFailureNamedOrAFalse) {
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  try {
    writeAll(readOnly, "abc", 3, "-");
    ADD_FAILURE() << "a write to a stream open for reading passed";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.path(), "-");
  }
  EXPECT_FALSE(tryWriteAll(readOnly, "abc", 3));
  EXPECT_TRUE(tryWriteAll(readOnly, "", 0)) << "nothing to write is done at once";
  ::close(readOnly);
}

}  // namespace
