// Field reading of description files: a hand-written scanner, one pass, no backtracking.
#include "plugins/description_fields.h"

namespace tesselon {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isSeparator(char c) { return c == ',' || isLineEnd(c); }

// Moves `at` past the separator standing there, if any; CR LF counts as one.
void skipSeparator(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return;
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
  ++at;
}

}  // namespace

std::vector<std::string> descriptionFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isBlank(text[at])) ++at;
    std::string_view field;
    if (at < text.size() && text[at] == '"') {
      std::size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos) close = text.size();
      field = text.substr(at + 1, close - at - 1);
      at = close + 1;
      while (at < text.size() && !isSeparator(text[at])) ++at;
    } else {
      const std::size_t start = at;
      while (at < text.size() && !isSeparator(text[at])) ++at;
      std::size_t end = at;
      while (end > start && isBlank(text[end - 1])) --end;
      field = text.substr(start, end - start);
    }
    fields.emplace_back(field);
    skipSeparator(text, at);
  }
  return fields;
}

std::int64_t utf16Length(std::string_view text) {
  std::int64_t units = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // a character starts here
    if ((b & 0xF8) == 0xF0) ++units;  // beyond the basic plane: a surrogate pair
  }
  return units;
}

}  // namespace tesselon
