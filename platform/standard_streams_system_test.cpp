// The per-system part of the standard streams on every system: a pipe is no terminal, and every
// byte written to it, UTF-8 or not, arrives as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/standard_streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace tesselon;

namespace {

// A pipe's two ends as streams, closed at the end of the test.
struct Pipe {
  StreamHandle read = 0;
  StreamHandle write = 0;
  Pipe() {
#ifdef _WIN32
    HANDLE r = nullptr, w = nullptr;
    EXPECT_TRUE(::CreatePipe(&r, &w, nullptr, 4096));
    read = reinterpret_cast<StreamHandle>(r);
    write = reinterpret_cast<StreamHandle>(w);
#else
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read = ends[0];
    write = ends[1];
#endif
  }
  static void close(StreamHandle& end) {
    if (end == 0) return;
#ifdef _WIN32
    ::CloseHandle(reinterpret_cast<HANDLE>(end));
#else
    ::close(static_cast<int>(end));
#endif
    end = 0;
  }
  // Everything until the writing end is closed.
  std::string readAll() const {
    std::string bytes;
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
      DWORD n = 0;
      if (!::ReadFile(reinterpret_cast<HANDLE>(read), buffer, sizeof buffer, &n, nullptr) ||
          n == 0) {
        break;
      }
#else
      const ssize_t n = ::read(static_cast<int>(read), buffer, sizeof buffer);
      if (n <= 0) break;
#endif
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  ~Pipe() {
    close(read);
    close(write);
  }
};

TEST(StandardStreamsSystem, APipeIsNoTerminal) {
  Pipe pipe;
  EXPECT_FALSE(isTerminal(pipe.read));
  EXPECT_FALSE(isTerminal(pipe.write));
}

TEST(StandardStreamsSystem, APipeTakesTheBytesAsTheyAre) {
  Pipe pipe;
  // Japanese text, bytes that are not UTF-8 and a NUL, more than the pipe holds at once.
  std::string bytes = "分割しました。\n";
  bytes += std::string("\xFF\xFE\x00\x81", 4);
  for (int i = 0; bytes.size() < 3 * 65536 + 17; ++i) bytes.push_back(static_cast<char>(i % 251));
  std::string read;
  std::thread reader([&] { read = pipe.readAll(); });
  EXPECT_EQ(writeStream(pipe.write, bytes.data(), static_cast<std::int64_t>(bytes.size())), 0);
  Pipe::close(pipe.write);
  reader.join();
  EXPECT_EQ(read, bytes);
}

TEST(StandardStreamsSystem, APipeWithoutReaderRefusesTheWrite) {
#ifndef _WIN32
  // The failure is EPIPE, not the end of the process by SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
#endif
  Pipe pipe;
  Pipe::close(pipe.read);
  EXPECT_EQ(writeStream(pipe.write, "abc", 3), EPIPE);
#ifndef _WIN32
  ::sigaction(SIGPIPE, &previous, nullptr);
#endif
}

TEST(StandardStreamsSystem, TheStandardStreamsAreThere) {
  // Under the test runner both are open (a terminal, a pipe or a file); nothing is written.
  EXPECT_NE(standardOutputHandle(), standardErrorHandle());
  EXPECT_EQ(writeStream(standardOutputHandle(), "", 0), 0);
}

}  // namespace
