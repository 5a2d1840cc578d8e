// SHA-256 from the system's library: a streaming hasher and its 32-byte digest. Files are hashed
// through the file services (integrity/file_hashing.h). One backend file per system:
// sha256_openssl.cpp (libcrypto, Linux) and sha256_windows.cpp (CNG, Windows).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QByteArrayView>
#endif

namespace tesselon {

namespace integrity {

// A SHA-256 digest: 32 bytes.
struct Digest {
  std::array<std::uint8_t, 32> bytes{};

  // The 64 lowercase hexadecimal digits that sha256sum prints.
  std::string hex() const;

  // The digest that `text` spells in 64 hexadecimal digits (either letter case); empty for
  // anything else.
  static std::optional<Digest> fromHex(std::string_view text);

  friend bool operator==(const Digest&, const Digest&) = default;
};

// Sets the system's SHA-256 up for the process, on the calling thread. A program calls it before
// it starts threads: libcrypto does not survive running out of memory inside its own first
// set-up (it goes on with a lock it could not make), so that set-up must not meet a memory limit
// that the program's threads reach later; on Windows it opens CNG's algorithm provider once.
void prepareSha256();

// A streaming SHA-256. One instance belongs to one thread at a time; separate instances may run
// on separate threads at once (neither backend keeps shared state between them that is not safe
// to share). The implementation is the one the system's library picks for the processor (its
// SHA instructions where present).
class Sha256 {
 public:
  // Throws RuntimeFailure when the system's library cannot set up the digest.
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `bytes` to the message.
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  void update(std::span<const std::byte> bytes) { update(bytes.data(), bytes.size()); }
  void update(const void* data, std::size_t size);

  // The digest of everything added since construction or the last finish(); the hasher then
  // starts over with an empty message.
  Digest finish();

 private:
  struct Context;
  Context* context_ = nullptr;  // owned; null only in a moved-from hasher
};

// The digest of `bytes` in one call.
Digest sha256Of(std::string_view bytes);
Digest sha256Of(std::span<const std::byte> bytes);
#ifdef QT_CORE_LIB
// For callers still on QByteArray. A template, so that a string literal takes the
// std::string_view overload rather than being ambiguous between the two.
template <typename Bytes>
requires std::same_as<Bytes, QByteArray> || std::same_as<Bytes, QByteArrayView> Digest
sha256Of(const Bytes& bytes) {
  return sha256Of(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
#endif

}  // namespace integrity

}  // namespace tesselon
