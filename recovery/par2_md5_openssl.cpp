// The streaming MD5 of Linux builds: libcrypto's EVP interface.
#include <openssl/evp.h>

#include <string>
#include <utility>

#include "recovery/par2_error.h"
#include "recovery/par2_hashes.h"

namespace tesselon {

namespace recovery {
namespace {

// The algorithm, fetched once for the process; fetched methods may be shared between threads.
const EVP_MD* md5Method() {
  // A null result is kept too, so the fetch is never retried: each later call then falls back to
  // the built-in EVP_md5().
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

[[noreturn]] void failCrypto(const char* what) {
  throw Par2Error(std::string("MD5 cannot be computed: libcrypto's ") + what + " failed");
}

}  // namespace

struct Md5::Context {
  EVP_MD_CTX* ctx = nullptr;
};

void prepareMd5() { (void)md5Method(); }

// The destructor does not run for an object whose constructor throws, so each failure path below
// frees by hand what was already allocated.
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

// A moved-from hasher holds a null context and has nothing to free.
Md5::~Md5() {
  if (context_ != nullptr) {
    EVP_MD_CTX_free(context_->ctx);
    delete context_;
  }
}

Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

// Swapping hands the old context to `other`, whose destructor frees it.
Md5& Md5::operator=(Md5&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Md5::update(const void* data, std::size_t size) {
  // Returns before the context or `data` is touched, so an empty span's null pointer never reaches
  // libcrypto.
  if (size == 0) return;
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) failCrypto("EVP_DigestUpdate");
}

Md5 Md5::copy() const {
  Md5 twin;
  // The constructor already gave `twin` a context; only its state is overwritten. If this throws,
  // the destructor of `twin` frees it.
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
  // A finalised context takes no more data until it is initialised again; this leaves the hasher
  // ready for a new message.
  if (EVP_DigestInit_ex(context_->ctx, md5Method(), nullptr) != 1) {
    failCrypto("EVP_DigestInit_ex");
  }
  return digest;
}

}  // namespace recovery

}  // namespace tesselon
