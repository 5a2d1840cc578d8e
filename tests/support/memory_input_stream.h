// A stream of bytes held in memory, for tests of what reads a stream: it can hand them out a
// few at a time, come back now and then with nothing (as a read cut short by a signal does),
// and fail at a chosen byte, as a broken pipe or a failing device would.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/failure.h"
#include "platform/input_stream.h"

namespace tesselon {

class MemoryInputStream final : public InputStream {
 public:
  struct Behaviour {
    qint64 mostPerRead = 1 << 30;  // the most bytes one read hands out
    int emptyEvery = 0;            // every so many reads give nothing, as a signal makes them
    qint64 failAt = -1;            // the read that reaches this byte fails (EIO); -1: never
  };

  explicit MemoryInputStream(QByteArray bytes) : MemoryInputStream(std::move(bytes), {}) {}
  MemoryInputStream(QByteArray bytes, Behaviour behaviour)
      : bytes_(std::move(bytes)), behaviour_(behaviour) {}

  std::int64_t readSome(char* data, std::int64_t size) override {
    ++reads_;
    if (ended_) return 0;
    if (behaviour_.emptyEvery > 0 && reads_ % behaviour_.emptyEvery == 0) return 0;
    std::int64_t n = std::min<std::int64_t>({size, behaviour_.mostPerRead, bytes_.size() - at_});
    if (behaviour_.failAt >= 0 && at_ + n >= behaviour_.failAt) {
      throw failureFromErrno("read", name(), EIO);
    }
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  bool atEnd() const override { return ended_; }
  std::string name() const override { return "標準入力"; }

  qint64 bytesHandedOut() const { return at_; }

 private:
  QByteArray bytes_;
  Behaviour behaviour_;
  qint64 at_ = 0;
  qint64 reads_ = 0;
  bool ended_ = false;
};

// A stream without end of the same byte, for what must stop before the end.
class EndlessInputStream final : public InputStream {
 public:
  std::int64_t readSome(char* data, std::int64_t size) override {
    std::memset(data, 'x', static_cast<size_t>(size));
    handedOut_ += size;
    return size;
  }
  bool atEnd() const override { return false; }
  std::string name() const override { return "標準入力"; }
  qint64 bytesHandedOut() const { return handedOut_; }

 private:
  qint64 handedOut_ = 0;
};

}  // namespace tesselon
