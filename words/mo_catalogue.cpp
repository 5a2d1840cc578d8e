// The GNU .mo layout: a header of 32-bit words (magic, revision, count, the offsets of the
// original and translated string tables, the hash table's size and offset), then two tables of
// (length, offset) pairs, entry i of one being the msgid, of the other its translation. Plural
// entries hold "singular\0plural" and their forms separated by NULs; context is "ctxt\4msgid".
#include "words/mo_catalogue.h"

#include <cstdint>

namespace tesselon {

namespace words {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;
constexpr std::size_t kHeaderWords = 7;

std::uint32_t word(std::string_view bytes, std::size_t at, bool swapped) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  // The file's own order is the writer's; read it as little-endian, then swap where told.
  const std::uint32_t little = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  const std::uint32_t big = byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
  return swapped ? big : little;
}

// String `index` of the table at `table`: false where its entry or its bytes lie outside the
// file or its NUL is missing.
bool stringAt(std::string_view bytes, std::uint64_t table, std::uint64_t index, bool swapped,
              std::string_view* text) {
  const std::uint64_t entry = table + index * 8;
  if (entry + 8 > bytes.size()) return false;
  const std::uint64_t length = word(bytes, static_cast<std::size_t>(entry), swapped);
  const std::uint64_t offset = word(bytes, static_cast<std::size_t>(entry) + 4, swapped);
  if (offset + length >= bytes.size() || bytes[offset + length] != '\0') return false;
  *text = bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  return true;
}

// The value of header field `name` ("Plural-Forms"), or an empty view.
std::string_view headerField(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      return line.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::optional<MoCatalogue> MoCatalogue::parse(std::string_view input) {
  if (input.size() < kHeaderWords * 4) return std::nullopt;
  const std::uint32_t magic = word(input, 0, false);
  if (magic != kMagic && magic != kMagicSwapped) return std::nullopt;
  const bool swapped = magic == kMagicSwapped;
  // Revisions 0.x and 1.x share this layout (1.x adds system-dependent strings, which msgfmt
  // writes only for format strings of C's <inttypes.h> macros: none of ours).
  if (word(input, 4, swapped) >> 16 > 1) return std::nullopt;
  const std::uint64_t count = word(input, 8, swapped);
  const std::uint64_t originals = word(input, 12, swapped);
  const std::uint64_t translated = word(input, 16, swapped);
  // Each entry takes 8 bytes of a table: a count beyond the file is refused before any loop.
  if (count > input.size() / 8) return std::nullopt;

  MoCatalogue catalogue;
  catalogue.bytes_.assign(input.begin(), input.end());
  const std::string_view bytes(catalogue.bytes_.data(), catalogue.bytes_.size());
  catalogue.translations_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string_view msgid, msgstr;
    if (!stringAt(bytes, originals, i, swapped, &msgid) ||
        !stringAt(bytes, translated, i, swapped, &msgstr)) {
      return std::nullopt;
    }
    // A plural entry is found by its singular; an entry with a context is never asked for.
    msgid = msgid.substr(0, msgid.find('\0'));
    if (msgid.find('\4') != std::string_view::npos) continue;
    catalogue.translations_.emplace(msgid, msgstr);
  }
  const auto header = catalogue.translations_.find(std::string_view());
  if (header != catalogue.translations_.end()) {
    if (auto rule = PluralRule::parse(headerField(header->second, "Plural-Forms"))) {
      catalogue.pluralRule_ = *rule;
    }
  }
  return catalogue;
}

std::vector<std::string_view> MoCatalogue::formsOf(std::string_view msgid) const {
  std::vector<std::string_view> forms;
  if (msgid.empty()) return forms;  // the header is no message
  const auto found = translations_.find(msgid);
  if (found == translations_.end()) return forms;
  std::string_view rest = found->second;
  for (;;) {
    const std::size_t end = rest.find('\0');
    forms.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return forms;
}

std::optional<std::string_view> MoCatalogue::find(std::string_view msgid) const {
  const std::vector<std::string_view> forms = formsOf(msgid);
  if (forms.empty() || forms.front().empty()) return std::nullopt;
  return forms.front();
}

std::optional<std::string_view> MoCatalogue::findPlural(std::string_view singular,
                                                        unsigned long long count) const {
  const std::vector<std::string_view> forms = formsOf(singular);
  const std::size_t form = pluralRule_.formFor(count);
  if (form >= forms.size() || forms[form].empty()) return std::nullopt;
  return forms[form];
}

std::vector<std::string_view> MoCatalogue::msgids() const {
  std::vector<std::string_view> ids;
  for (const auto& [msgid, msgstr] : translations_) {
    if (!msgid.empty()) ids.push_back(msgid);
  }
  return ids;
}

}  // namespace words

}  // namespace tesselon
