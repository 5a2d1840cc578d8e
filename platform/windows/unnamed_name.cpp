// Hidden run-file names for the files of openUnnamed().
#include "platform/windows/unnamed_name.h"

#include <array>

namespace tesselon {

std::uint32_t posixCksum(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  auto add = [&](unsigned char b) { crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF]; };
  for (char c : bytes) add(static_cast<unsigned char>(c));
  // The length follows the bytes, lowest byte first, as many bytes as it needs.
  for (std::uint64_t n = bytes.size(); n != 0; n >>= 8) add(static_cast<unsigned char>(n & 0xFF));
  return ~crc;
}

std::string unnamedFileName(std::string_view name, std::uint64_t pid, std::uint64_t first,
                            std::uint64_t second) {
  // The file's own name, cut (at a character's start) so that the whole stays well within the
  // 255 units that names may have.
  constexpr size_t kKeptName = 160;
  if (name.size() > kKeptName) {
    size_t cut = kKeptName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  const std::string head = "." + std::string(name) + ".tesselon-" + std::to_string(pid) + "-" +
                           std::to_string(first) + "-" + std::to_string(second);
  const std::string kind = ".part";
  return head + "-" + std::to_string(posixCksum(head + kind)) + kind;
}

}  // namespace tesselon
