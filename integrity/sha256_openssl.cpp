// The SHA-256 of Linux builds: libcrypto's EVP interface.
#include <openssl/evp.h>

#include <utility>

#include "integrity/sha256.h"
#ifdef TESSELON_SHA256_PLAIN_FAILURE
#include <stdexcept>
#include <string>
#else
#include "platform/failure.h"
#include "words/translation.h"
#endif

namespace tesselon {

namespace integrity {
namespace {

// The algorithm, fetched once for the process: an implicit fetch on every initialisation would
// cost a look-up per piece. libcrypto's fetched methods may be shared between threads.
const EVP_MD* sha256Method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // The static is set once, so a failed fetch stays null for the whole process and every later
  // call falls back to EVP_sha256().
  return fetched != nullptr ? fetched : EVP_sha256();
}

[[noreturn]] void failCrypto(const char* what) {
#ifdef TESSELON_SHA256_PLAIN_FAILURE
  throw std::runtime_error(std::string("SHA-256 cannot be computed (libcrypto's ") + what +
                           " failed).");
#else
  throw RuntimeFailure(
      "sha256", {}, words::text("SHA-256 cannot be computed (libcrypto's %1 failed).").arg(what).str());
#endif
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
};

// Fills the static in sha256Method(), so hashers made later find the fetch already done.
void prepareSha256() { (void)sha256Method(); }

// A constructor that throws gets no destructor call, so each failure path frees what exists so far
// before failCrypto() throws.
Sha256::Sha256() : context_(new Context) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr) {
    delete context_;
    failCrypto("EVP_MD_CTX_new");
  }
  if (EVP_DigestInit_ex(context_->ctx, sha256Method(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->ctx);
    delete context_;
    failCrypto("EVP_DigestInit_ex");
  }
}

Sha256::~Sha256() {
  if (context_ != nullptr) {
    EVP_MD_CTX_free(context_->ctx);
    delete context_;
  }
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

// The old context passes to `other`, whose destructor frees it; assigning a hasher to itself
// changes nothing.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
  // An empty view may carry a null pointer, which thus never reaches libcrypto.
  if (size == 0) return;
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) failCrypto("EVP_DigestUpdate");
}

Digest Sha256::finish() {
  Digest digest;
  unsigned int written = 0;
  // Any length but 32 counts as failure, as a shorter result would leave zero bytes in the digest.
  if (EVP_DigestFinal_ex(context_->ctx, digest.bytes.data(), &written) != 1 ||
      written != digest.bytes.size()) {
    failCrypto("EVP_DigestFinal_ex");
  }
  // A finalised context takes no more data until it is initialised again; this reuses its
  // allocation for the next message.
  if (EVP_DigestInit_ex(context_->ctx, sha256Method(), nullptr) != 1) {
    failCrypto("EVP_DigestInit_ex");
  }
  return digest;
}

}  // namespace integrity

}  // namespace tesselon
