// The SHA-256 of Windows builds: the system's Cryptography API: Next Generation (CNG,
// bcrypt.dll), as recovery/par2_md5_windows.cpp uses for MD5. It comes with every Windows since
// Vista and is kept up to date with the system, so the program carries no crypto library (nor
// its DLLs) of its own; Windows' implementation uses the processor's SHA instructions.
// Wine's bcrypt.dll does not: there it hashes about 200 MiB/s, where libgcrypt, the one packaged
// alternative for MinGW, reaches about 1400 MiB/s with them (256 MiB in 1 MiB parts). Wine is a
// test bench here, not a platform the program is made for.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "integrity/sha256.h"

namespace tesselon {

namespace integrity {
namespace {

// The Windows build has no platform layer yet: the failure is a std::runtime_error until then.
// MERGE: throw RuntimeFailure("sha256", {}, words::text(...)) as sha256_openssl.cpp does, once
// platform/failure.h and words::text are Qt-free.
[[noreturn]] void failCng(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  throw std::runtime_error(std::string("SHA-256 cannot be computed (the system's ") + what +
                           " failed, " + code + ").");
}

// The algorithm provider, opened once for the process and never closed: CNG lets any number of
// threads create hashes from one provider handle at once, and opening one is the costly step.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) failCng("BCryptOpenAlgorithmProvider", status);
    return opened;
  }();
  return provider;
}

// A new hash of the empty message. CNG keeps the hash object's memory itself (no buffer of ours,
// allowed since Windows 7).
BCRYPT_HASH_HANDLE newHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  const NTSTATUS status = BCryptCreateHash(sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) failCng("BCryptCreateHash", status);
  return hash;
}

}  // namespace

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void prepareSha256() { (void)sha256Provider(); }

Sha256::Sha256() : context_(new Context) {
  try {
    context_->hash = newHash();
  } catch (...) {
    delete context_;
    throw;
  }
}

Sha256::~Sha256() {
  if (context_ != nullptr) {
    if (context_->hash != nullptr) BCryptDestroyHash(context_->hash);
    delete context_;
  }
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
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

Digest Sha256::finish() {
  Digest digest;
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

}  // namespace integrity

}  // namespace tesselon
