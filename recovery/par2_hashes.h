// The two checksums of the PAR2 2.0 format: MD5 (libcrypto on Linux, the system's CNG on
// Windows) for packets, files, slices and identifiers, and CRC-32 (zlib's, the polynomial of the
// format) for slices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tesselon {

namespace recovery {

// A 16-byte MD5 digest, also the form of PAR2's file IDs and recovery set IDs.
struct Md5Hash {
  std::array<std::uint8_t, 16> bytes{};

  // The 32 lowercase hexadecimal digits that md5sum prints.
  std::string hex() const;

  friend bool operator==(const Md5Hash&, const Md5Hash&) = default;
};

// The order in which PAR2 lists file IDs in the Main packet, and so the order of the input slices:
// the digests compared as 128-bit little-endian unsigned integers (last byte most significant), as
// par2cmdline compares them.
bool par2Less(const Md5Hash& a, const Md5Hash& b);

// Sets the system's MD5 up for the process, on the calling thread, as integrity::prepareSha256()
// does for SHA-256; called before the program starts threads.
void prepareMd5();

// A streaming MD5. One instance belongs to one thread at a time; separate instances may run on
// separate threads at once.
class Md5 {
 public:
  // Throws Par2Error when libcrypto cannot set up the digest.
  Md5();
  ~Md5();
  Md5(Md5&& other) noexcept;
  Md5& operator=(Md5&& other) noexcept;
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(std::span<const std::byte> bytes);
  void update(const void* data, std::size_t size);
  // Adds `count` zero bytes: the padding of a file's last slice.
  void updateZeros(std::int64_t count);
  // A hasher that has taken what this one has taken so far, to go on on its own: two digests
  // of one prefix (a file and its first slice) for the price of one pass.
  Md5 copy() const;

  // The digest of everything added since construction or the last finish(); the hasher then
  // starts over with an empty message.
  Md5Hash finish();

 private:
  struct Context;
  Context* context_ = nullptr;  // owned; null only in a moved-from hasher
};

Md5Hash md5Of(std::span<const std::byte> bytes);

// zlib's CRC-32 of `bytes` continued from `crc` (0 for a new message), the CRC that PAR2 keeps of
// each slice.
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::byte> bytes);

// `count` zero bytes continued into `crc`: the padding of a file's last slice, in time that grows
// with the logarithm of the count, without a buffer of zeros.
std::uint32_t crc32Zeros(std::uint32_t crc, std::int64_t count);

}  // namespace recovery

}  // namespace tesselon
