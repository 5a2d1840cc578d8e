// MD5 through libcrypto's EVP interface and CRC-32 through zlib.
#include "recovery/par2_hashes.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "recovery/par2_error.h"

namespace tesselon {

namespace recovery {
namespace {

// The algorithm, fetched once for the process; fetched methods may be shared between threads.
const EVP_MD* md5Method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

[[noreturn]] void failCrypto(const char* what) {
  throw Par2Error(std::string("MD5 cannot be computed: libcrypto's ") + what + " failed");
}

}  // namespace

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

struct Md5::Context {
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : context_(new Context) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr) {
    delete context_;
    failCrypto("EVP_MD_CTX_new");
  }
  if (EVP_DigestInit_ex(context_->ctx, md5Method(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->ctx);
    delete context_;
    failCrypto("EVP_DigestInit_ex");
  }
}

Md5::~Md5() {
  if (context_ != nullptr) {
    EVP_MD_CTX_free(context_->ctx);
    delete context_;
  }
}

Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Md5& Md5::operator=(Md5&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Md5::update(std::span<const std::byte> bytes) { update(bytes.data(), bytes.size()); }

void Md5::update(const void* data, std::size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) failCrypto("EVP_DigestUpdate");
}

void Md5::updateZeros(std::int64_t count) {
  static const std::array<std::byte, 64 * 1024> kZeros{};
  while (count > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count, kZeros.size()));
    update(kZeros.data(), part);
    count -= static_cast<std::int64_t>(part);
  }
}

Md5 Md5::copy() const {
  Md5 twin;
  if (EVP_MD_CTX_copy_ex(twin.context_->ctx, context_->ctx) != 1) failCrypto("EVP_MD_CTX_copy_ex");
  return twin;
}

Md5Hash Md5::finish() {
  Md5Hash digest;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest.bytes.data(), &written) != 1 ||
      written != digest.bytes.size()) {
    failCrypto("EVP_DigestFinal_ex");
  }
  if (EVP_DigestInit_ex(context_->ctx, md5Method(), nullptr) != 1) {
    failCrypto("EVP_DigestInit_ex");
  }
  return digest;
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

std::uint32_t crc32Zeros(std::uint32_t crc, std::int64_t count) {
  if (count <= 0) return crc;
  // The CRC of `count` zeros, built from the CRCs of 1, 2, 4, ... zeros with zlib's combination
  // of two CRCs: a few dozen steps, whatever the count, so that padding a huge slice costs
  // nothing here.
  const Bytef zero = 0;
  uLong power = ::crc32(0, &zero, 1);  // the CRC of 2^bit zeros
  std::int64_t powerLength = 1;
  uLong zeros = 0;  // the CRC of the zeros taken so far
  for (std::int64_t left = count;;) {
    if (left & 1) zeros = ::crc32_combine(zeros, power, static_cast<z_off_t>(powerLength));
    left >>= 1;
    if (left == 0) break;
    power = ::crc32_combine(power, power, static_cast<z_off_t>(powerLength));
    powerLength *= 2;
  }
  return static_cast<std::uint32_t>(::crc32_combine(crc, zeros, static_cast<z_off_t>(count)));
}

}  // namespace recovery

}  // namespace tesselon
