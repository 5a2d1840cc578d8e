// Property checks of the fuzz targets: a broken property is reported like a crash, with what
// was expected and what the input gave, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

[[noreturn]] inline void fuzzFailed(const char* property, const char* file, int line,
                                    const std::string& detail) {
  std::fprintf(stderr, "\nproperty broken at %s:%d: %s\n%s\n", file, line, property,
               detail.c_str());
  std::abort();
}

[[noreturn]] inline void fuzzFailed(const char* property, const char* file, int line,
                                    const char* detail) {
  fuzzFailed(property, file, line, std::string(detail));
}

// Aborts with `detail` (UTF-8 text) when `condition` does not hold.
#define FUZZ_CHECK(condition, detail)                                     \
  do {                                                                    \
    if (!(condition)) fuzzFailed(#condition, __FILE__, __LINE__, detail); \
  } while (false)

// A UTF-8 text with its control characters made visible, for the reports.
inline std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

#ifdef QT_CORE_LIB
// For the targets that hold the product against Qt as an independent reading.
[[noreturn]] inline void fuzzFailed(const char* property, const char* file, int line,
                                    const QString& detail) {
  fuzzFailed(property, file, line, detail.toStdString());
}
inline QString shown(const QString& text) {
  return QString::fromStdString(shown(std::string_view(text.toStdString())));
}
#endif

}  // namespace tesselon
