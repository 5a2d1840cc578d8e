// Writing and reading checksum files in sha256sum's format.
#include "integrity/checksum_file.h"

#include <cstddef>

#include "platform/failure.h"
#include "platform/open_file.h"
#include "words/translation.h"

namespace tesselon {

namespace integrity {
namespace {

constexpr std::size_t kHexDigits = 64;
constexpr std::string_view kTag = "SHA256 (";
constexpr std::string_view kTagEnd = ") = ";

bool needsEscape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

std::string escaped(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name that an escaped line spells; empty for a backslash followed by anything but "\",
// "n" or "r", or a backslash at the end.
std::optional<std::string> unescaped(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong form, no surrogate, nothing
// beyond U+10FFFF) at the start of `bytes`; 0 when none starts there.
std::size_t sequenceAt(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// A name as the file system's bytes spell it, UTF-8 with every character kept (a leading byte
// order mark too, which would name another file without it); each byte that begins no
// well-formed character reads as U+FFFD.
std::string nameOf(std::string_view bytes) {
  std::string name;
  name.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = sequenceAt(bytes);
    if (length == 0) {
      name += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      name += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return name;
}

// The entry of one line (its line end removed), or empty when the line is not one.
std::optional<ChecksumEntry> parseLine(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  const bool escapedName = line.starts_with('\\');
  if (escapedName) line.remove_prefix(1);

  std::string_view hex;
  std::string_view name;
  if (line.starts_with(kTag)) {
    // Tagged: the name runs up to the last ") = ", the digest from there to the end.
    std::string_view rest = line.substr(kTag.size());
    const std::size_t end = rest.rfind(kTagEnd);
    if (end == std::string_view::npos) return std::nullopt;
    name = rest.substr(0, end);
    hex = rest.substr(end + kTagEnd.size());
  } else {
    // The digest, a blank, the mode marker (" " text, "*" binary), the name.
    if (line.size() < kHexDigits + 2 || !isBlank(line[kHexDigits])) return std::nullopt;
    const char marker = line[kHexDigits + 1];
    if (marker != ' ' && marker != '*') return std::nullopt;
    hex = line.substr(0, kHexDigits);
    name = line.substr(kHexDigits + 2);
  }
  std::optional<Digest> digest = Digest::fromHex(hex);
  if (!digest || name.empty()) return std::nullopt;
  std::optional<std::string> nameBytes =
      escapedName ? unescaped(name) : std::optional<std::string>(name);
  if (!nameBytes) return std::nullopt;
  return ChecksumEntry{nameOf(*nameBytes), *digest};
}

RuntimeFailure malformed(const std::string& path, const std::string& why) {
  return RuntimeFailure("checksum", path,
                        words::text("The checksum file is not right: %1").arg(why).str());
}

}  // namespace

std::string checksumText(const std::vector<ChecksumEntry>& entries) {
  std::string text;
  for (const ChecksumEntry& e : entries) {
    if (needsEscape(e.name)) {
      text += '\\' + e.digest.hex() + "  " + escaped(e.name) + '\n';
    } else {
      text += e.digest.hex() + "  " + e.name + '\n';
    }
  }
  return text;
}

std::vector<ChecksumEntry> parseChecksumText(std::string_view text,
                                             const std::string& pathForMessages) {
  std::vector<ChecksumEntry> entries;
  std::int64_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    std::optional<ChecksumEntry> entry = parseLine(line);
    if (!entry) {
      throw malformed(pathForMessages,
                      words::text("Line %1 is not of the form \"SHA-256 value (64 hexadecimal "
                                  "digits), two blanks, file name\".")
                          .arg(lineNumber));
    }
    entries.push_back(std::move(*entry));
  }
  if (entries.empty()) throw malformed(pathForMessages, words::text("It holds no value."));
  return entries;
}

namespace {

// The whole text of the checksum file `path`, refused when it is larger than any of a chain.
std::string checksumFileText(FileServices& files, const std::string& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::int64_t length = file.length();
  if (length > kLargestChecksumFile) throw malformed(path, words::text("It is too large."));
  std::string text = file.readBytes(length);
  file.close();
  return text;
}

}  // namespace

std::vector<ChecksumEntry> readChecksumFile(FileServices& files, const std::string& path) {
  return parseChecksumText(checksumFileText(files, path), path);
}

std::string checksumFileName(const std::string& baseName) { return baseName + ".sha256"; }

std::vector<ChecksumEntry> ChainChecksums::entries() const {
  std::vector<ChecksumEntry> all = pieces;
  all.push_back(original);
  return all;
}

ChainChecksums ChainChecksums::fromEntries(std::vector<ChecksumEntry> entries,
                                           const std::string& pathForMessages) {
  if (entries.size() < 2) {
    throw malformed(
        pathForMessages,
        words::text("The values of the pieces and of the original file are not all there (%1 "
                    "line).",
                    "The values of the pieces and of the original file are not all there (%1 "
                    "lines).",
                    static_cast<long long>(entries.size()))
            .arg(entries.size()));
  }
  ChainChecksums chain;
  chain.original = std::move(entries.back());
  entries.pop_back();
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  for (const ChecksumEntry& e : entries) {
    if (!seen.insert(e.name).second) {
      throw malformed(pathForMessages, words::text("The piece \"%1\" is there twice.").arg(e.name));
    }
  }
  chain.pieces = std::move(entries);
  return chain;
}

std::unordered_map<std::string, Digest> ChainChecksums::pieceDigests() const {
  std::unordered_map<std::string, Digest> digests;
  digests.reserve(pieces.size());
  for (const ChecksumEntry& e : pieces) digests.insert_or_assign(e.name, e.digest);
  return digests;
}

std::unordered_set<std::string> ChainChecksums::names() const {
  std::unordered_set<std::string> all;
  all.reserve(pieces.size() + 1);
  for (const ChecksumEntry& e : pieces) all.insert(e.name);
  all.insert(original.name);
  return all;
}

ChainChecksums readChainChecksums(FileServices& files, const std::string& path) {
  return ChainChecksums::fromEntries(parseChecksumText(checksumFileText(files, path), path), path);
}

}  // namespace integrity

}  // namespace tesselon
