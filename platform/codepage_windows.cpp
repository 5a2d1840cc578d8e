// Windows-31J through the system's code page 932 (MultiByteToWideChar and WideCharToMultiByte).
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/codepage_system.h"

namespace tesselon {

namespace codepage::system {
namespace {

constexpr UINT kWindows31J = 932;
// The most bytes handed to one call: its counts are ints.
constexpr std::size_t kLongestRun = std::size_t{1} << 20;

// Code page 932 missing from the system (a Windows without the Japanese tables) is a fault of
// the installation, not of the text: it is told apart from a character the table lacks.
[[noreturn]] void noConverter(const char* call) {
  throw std::runtime_error(std::string(call) + " with code page 932: error " +
                           std::to_string(GetLastError()));
}

// The error of a conversion that met a character the table lacks.
bool isTableFault(DWORD error) { return error == ERROR_NO_UNICODE_TRANSLATION; }

std::u32string codePointsOf(const std::wstring& wide) {
  std::u32string codes;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        codes += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
        continue;
      }
    }
    codes += unit;
  }
  return codes;
}

std::wstring wideOf(std::u32string_view text) {
  std::wstring wide;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  return wide;
}

}  // namespace

std::optional<std::u32string> fromWindows31J(std::string_view bytes) {
  if (!IsValidCodePage(kWindows31J)) noConverter("IsValidCodePage");
  std::u32string codes;
  // In runs of whole characters that an int counts, however long the text.
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = at;
    while (end < bytes.size() && end - at < kLongestRun) {
      const auto b = static_cast<unsigned char>(bytes[end]);
      end += (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    }
    end = std::min(end, bytes.size());
    // Each byte gives at most one UTF-16 unit: a character of code page 932 lies in the BMP.
    std::wstring wide(end - at, L'\0');
    const int written =
        MultiByteToWideChar(kWindows31J, MB_ERR_INVALID_CHARS, bytes.data() + at,
                            static_cast<int>(end - at), wide.data(), static_cast<int>(wide.size()));
    if (written <= 0) {
      if (isTableFault(GetLastError())) return std::nullopt;
      noConverter("MultiByteToWideChar");
    }
    wide.resize(static_cast<std::size_t>(written));
    codes += codePointsOf(wide);
    at = end;
  }
  return codes;
}

std::optional<std::string> toWindows31J(std::u32string_view text) {
  if (!IsValidCodePage(kWindows31J)) noConverter("IsValidCodePage");
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += kLongestRun) {
    const std::wstring wide = wideOf(text.substr(at, kLongestRun));
    // Each UTF-16 unit gives at most two bytes.
    std::string run(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    // No best fit: a character without a form of its own comes out as the default character, and
    // usedDefault tells so.
    const int written = WideCharToMultiByte(kWindows31J, WC_NO_BEST_FIT_CHARS, wide.data(),
                                            static_cast<int>(wide.size()), run.data(),
                                            static_cast<int>(run.size()), nullptr, &usedDefault);
    if (written <= 0) {
      if (isTableFault(GetLastError())) return std::nullopt;
      noConverter("WideCharToMultiByte");
    }
    if (usedDefault) return std::nullopt;
    bytes.append(run, 0, static_cast<std::size_t>(written));
  }
  return bytes;
}

}  // namespace codepage::system

}  // namespace tesselon
