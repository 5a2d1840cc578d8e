// SHA-256 through libcrypto's EVP interface, and the file helpers built on it.
#include "integrity/sha256.h"

#include <openssl/evp.h>

#include <utility>

#include "platform/failure.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace integrity {
namespace {

// The algorithm, fetched once for the process: an implicit fetch on every initialisation would
// cost a look-up per piece. libcrypto's fetched methods may be shared between threads.
const EVP_MD* sha256Method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

[[noreturn]] void failCrypto(const char* what) {
  throw RuntimeFailure(u"sha256"_s, {},
                       words::text("SHA-256 cannot be computed (libcrypto's %1 failed).")
                           .arg(QString::fromLatin1(what)));
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
};

QString Digest::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  QString text(64, Qt::Uninitialized);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = QChar(kDigits[bytes[i] >> 4]);
    text[2 * i + 1] = QChar(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

std::optional<Digest> Digest::fromHex(QStringView text) {
  if (text.size() != 64) return std::nullopt;
  auto value = [](QChar c) -> int {
    char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
  };
  Digest digest;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
    int high = value(text[2 * i]);
    int low = value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

void prepareSha256() { (void)sha256Method(); }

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

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Sha256::update(QByteArrayView bytes) {
  update(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) failCrypto("EVP_DigestUpdate");
}

Digest Sha256::finish() {
  Digest digest;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest.bytes.data(), &written) != 1 ||
      written != digest.bytes.size()) {
    failCrypto("EVP_DigestFinal_ex");
  }
  if (EVP_DigestInit_ex(context_->ctx, sha256Method(), nullptr) != 1) {
    failCrypto("EVP_DigestInit_ex");
  }
  return digest;
}

Digest sha256Of(QByteArrayView bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace integrity

}  // namespace tesselon
