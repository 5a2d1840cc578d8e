// The streaming MD5 of Windows builds: the system's Cryptography API: Next Generation (CNG,
// bcrypt.dll). It comes with every Windows since Vista, so the program carries no crypto library
// of its own, and under Wine it hashes as fast as libgcrypt, the one packaged alternative
// (about 490 MiB/s each on one core, against libcrypto's 550 on Linux).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "recovery/par2_error.h"
#include "recovery/par2_hashes.h"

namespace tesselon {

namespace recovery {
namespace {

[[noreturn]] void failCng(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  throw Par2Error(std::string("MD5 cannot be computed: the system's ") + what + " failed (" + code +
                  ")");
}

// The algorithm provider, opened once for the process and never closed: CNG lets any number of
// threads create hashes from one provider handle at once, and opening one is the costly step.
BCRYPT_ALG_HANDLE md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) failCng("BCryptOpenAlgorithmProvider", status);
    return opened;
  }();
  return provider;
}

// A new hash of the empty message. CNG keeps the hash object's memory itself (no buffer of ours,
// allowed since Windows 7).
BCRYPT_HASH_HANDLE newHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  const NTSTATUS status = BCryptCreateHash(md5Provider(), &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) failCng("BCryptCreateHash", status);
  return hash;
}

}  // namespace

struct Md5::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void prepareMd5() { (void)md5Provider(); }

Md5::Md5() : context_(new Context) {
  try {
    context_->hash = newHash();
  } catch (...) {
    delete context_;
    throw;
  }
}

Md5::~Md5() {
  if (context_ != nullptr) {
    if (context_->hash != nullptr) BCryptDestroyHash(context_->hash);
    delete context_;
  }
}

Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Md5& Md5::operator=(Md5&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Md5::update(const void* data, std::size_t size) {
  // CNG takes lengths as ULONG (32 bits on Windows): feed a large buffer in parts that fit.
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    const std::size_t part = std::min<std::size_t>(size, std::size_t{1} << 30);
    const NTSTATUS status = BCryptHashData(context_->hash, bytes, static_cast<ULONG>(part), 0);
    if (!BCRYPT_SUCCESS(status)) failCng("BCryptHashData", status);
    bytes += part;
    size -= part;
  }
}

Md5 Md5::copy() const {
  Md5 twin;
  BCRYPT_HASH_HANDLE duplicate = nullptr;
  const NTSTATUS status = BCryptDuplicateHash(context_->hash, &duplicate, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) failCng("BCryptDuplicateHash", status);
  BCryptDestroyHash(twin.context_->hash);
  twin.context_->hash = duplicate;
  return twin;
}

Md5Hash Md5::finish() {
  Md5Hash digest;
  const NTSTATUS status = BCryptFinishHash(context_->hash, digest.bytes.data(),
                                           static_cast<ULONG>(digest.bytes.size()), 0);
  if (!BCRYPT_SUCCESS(status)) failCng("BCryptFinishHash", status);
  // A finished hash takes no more data (reuse needs a flag of Windows 8): start a new one. The
  // new one is made before the old one goes, so a failure leaves this hasher whole.
  const BCRYPT_HASH_HANDLE fresh = newHash();
  BCryptDestroyHash(context_->hash);
  context_->hash = fresh;
  return digest;
}

}  // namespace recovery

}  // namespace tesselon
