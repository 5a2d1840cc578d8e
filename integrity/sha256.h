// SHA-256 through OpenSSL's libcrypto: a streaming hasher and its 32-byte digest. Files are
// hashed through the file services (integrity/file_hashing.h).
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace tesselon {

namespace integrity {

// A SHA-256 digest: 32 bytes.
struct Digest {
  std::array<std::uint8_t, 32> bytes{};

  // The 64 lowercase hexadecimal digits that sha256sum prints.
  QString hex() const;

  // The digest that `text` spells in 64 hexadecimal digits (either letter case); empty for
  // anything else.
  static std::optional<Digest> fromHex(QStringView text);

  friend bool operator==(const Digest&, const Digest&) = default;
};

// Sets libcrypto's SHA-256 up for the process, on the calling thread. A program calls it before
// it starts threads: libcrypto does not survive running out of memory inside its own first
// set-up (it goes on with a lock it could not make), so that set-up must not meet a memory limit
// that the program's threads reach later.
void prepareSha256();

// A streaming SHA-256. One instance belongs to one thread at a time; separate instances may run
// on separate threads at once (libcrypto keeps no shared state between them). The
// implementation is the one libcrypto picks for the processor (its SHA instructions where
// present).
class Sha256 {
 public:
  // Throws RuntimeFailure when libcrypto cannot set up the digest.
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `bytes` to the message.
  void update(QByteArrayView bytes);
  void update(const void* data, std::size_t size);

  // The digest of everything added since construction or the last finish(); the hasher then
  // starts over with an empty message.
  Digest finish();

 private:
  struct Context;
  Context* context_ = nullptr;  // owned; null only in a moved-from hasher
};

// The digest of an empty message, and of `bytes` in one call.
Digest sha256Of(QByteArrayView bytes);

}  // namespace integrity

}  // namespace tesselon
