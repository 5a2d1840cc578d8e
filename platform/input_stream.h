// A stream of bytes read once, front to back, whose length is known only at its end: what a
// split reads from standard input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tesselon {

class InputStream {
 public:
  virtual ~InputStream() = default;

  // Reads at most `size` bytes into `data` and returns how many it read. 0 means the end of the
  // stream once atEnd() says so; otherwise a signal came before any byte did, so that the caller
  // can see whether it was asked to stop before it reads on. Throws RuntimeFailure for a read
  // that fails, naming name().
  virtual std::int64_t readSome(char* data, std::int64_t size) = 0;

  // True once readSome() has met the end of the stream.
  virtual bool atEnd() const = 0;

  // How messages name the stream ("標準入力").
  virtual std::string name() const = 0;
};

// The process's standard input, whatever it is: a pipe, a file, a socket, a device. Throws
// RuntimeFailure, reading nothing, when it is a terminal (a split would wait for typed bytes)
// or not open at all.
std::unique_ptr<InputStream> standardInput();

}  // namespace tesselon
