// Property checks of the fuzz targets: a broken property is reported like a crash, with what
// was expected and what the input gave, so that libFuzzer keeps the input.
#pragma once

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace tesselon {

[[noreturn]] inline void fuzzFailed(const char* property, const char* file, int line,
                                    const QString& detail) {
  std::fprintf(stderr, "\nproperty broken at %s:%d: %s\n%s\n", file, line, property,
               detail.toUtf8().constData());
  std::abort();
}

// Aborts with `detail` (a QString) when `condition` does not hold.
#define FUZZ_CHECK(condition, detail)                                     \
  do {                                                                    \
    if (!(condition)) fuzzFailed(#condition, __FILE__, __LINE__, detail); \
  } while (false)

// A text with its control characters made visible, for the reports.
inline QString shown(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
    } else {
      out += c;
    }
  }
  return QStringLiteral("\"") + out + QStringLiteral("\"");
}

}  // namespace tesselon
