// Windows-31J through glibc's iconv ("CP932", the module that "WINDOWS-31J" names too).
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <bit>
#include <stdexcept>
#include <vector>

#include "platform/codepage_system.h"

namespace tesselon {

namespace codepage::system {
namespace {

constexpr const char* kWindows31J = "CP932";
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// One converter of each direction per thread, opened at its first use: a descriptor holds the
// state of one conversion at a time, and opening one costs more than a name's conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {
    if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv_open ") + from + " to " + to + ": " +
                               strerror(errno));
    }
  }
  ~Converter() { iconv_close(descriptor_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `in` converted into `out`, which must have room for all of it; false when iconv stops at a
  // character it cannot convert, and when it converts one irreversibly (a substitute).
  bool convert(std::string_view in, std::vector<char>& out, std::size_t& written) {
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);  // the initial state again
    char* inAt = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    const std::size_t irreversible = iconv(descriptor_, &inAt, &inLeft, &outAt, &outLeft);
    written = out.size() - outLeft;
    return irreversible == 0 && inLeft == 0;
  }

 private:
  iconv_t descriptor_;
};

Converter& decoder() {
  thread_local Converter converter(kUtf32, kWindows31J);
  return converter;
}

Converter& encoder() {
  thread_local Converter converter(kWindows31J, kUtf32);
  return converter;
}

}  // namespace

std::optional<std::u32string> fromWindows31J(std::string_view bytes) {
  // Each byte gives at most one code point.
  std::vector<char> out(bytes.size() * sizeof(char32_t));
  std::size_t written = 0;
  if (!decoder().convert(bytes, out, written)) return std::nullopt;
  std::u32string codes(written / sizeof(char32_t), U'\0');
  memcpy(codes.data(), out.data(), codes.size() * sizeof(char32_t));
  return codes;
}

std::optional<std::string> toWindows31J(std::u32string_view text) {
  // Each code point takes at most two bytes.
  std::vector<char> out(text.size() * 2);
  std::size_t written = 0;
  const std::string_view in(reinterpret_cast<const char*>(text.data()),
                            text.size() * sizeof(char32_t));
  if (!encoder().convert(in, out, written)) return std::nullopt;
  return std::string(out.data(), written);
}

}  // namespace codepage::system

}  // namespace tesselon
