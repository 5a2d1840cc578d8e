// What the two checksums share on every system: the digest's text and order, the helpers built
// on the backend's update(), and CRC-32 through zlib. The streaming MD5 itself is the system's
// (par2_md5_openssl.cpp, par2_md5_windows.cpp; recovery/CMakeLists.txt chooses).
#include "recovery/par2_hashes.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace tesselon {

namespace recovery {

std::string Md5Hash::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

bool par2Less(const Md5Hash& a, const Md5Hash& b) {
  for (std::size_t i = a.bytes.size(); i-- > 0;) {
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i];
  }
  return false;
}

void Md5::update(std::span<const std::byte> bytes) { update(bytes.data(), bytes.size()); }

void Md5::updateZeros(std::int64_t count) {
  static const std::array<std::byte, 64 * 1024> kZeros{};
  while (count > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count, kZeros.size()));
    update(kZeros.data(), part);
    count -= static_cast<std::int64_t>(part);
  }
}

Md5Hash md5Of(std::span<const std::byte> bytes) {
  Md5 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::byte> bytes) {
  // zlib takes lengths as uInt: feed a large span in parts that fit.
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t left = bytes.size();
  uLong value = crc;
  while (left > 0) {
    const std::size_t part = std::min<std::size_t>(left, 1u << 30);
    value = ::crc32(value, data, static_cast<uInt>(part));
    data += part;
    left -= part;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

// CRC-32 as arithmetic on polynomials over GF(2) modulo the format's polynomial, in its
// reflected form: bit 31 is the coefficient of x^0, bit 0 that of x^31.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// a * b modulo the polynomial.
std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;  // b times x
  }
  return product;
}

}  // namespace

std::uint32_t crc32Zeros(std::uint32_t crc, std::int64_t count) {
  if (count <= 0) return crc;
  // Zero bytes fed to the CRC's register multiply it by x^8 each, so `count` of them multiply it
  // by x^(8 * count), built from the squares x^8, x^16, x^32, ... in as many steps as the count
  // has bits. The register is the CRC without its final inversion. Our own arithmetic rather
  // than zlib's crc32_combine: zlib's length type (z_off_t) is 32 bits on Windows, where the
  // padding of a huge slice would not fit it.
  std::uint32_t power = 1u << (31 - 8);  // x^8
  std::uint32_t factor = 1u << 31;       // x^0
  for (auto left = static_cast<std::uint64_t>(count); left != 0; left >>= 1) {
    if (left & 1) factor = multiplyModP(factor, power);
    power = multiplyModP(power, power);
  }
  return ~multiplyModP(factor, ~crc);
}

}  // namespace recovery

}  // namespace tesselon
