// Writing and reading checksum files in sha256sum's format.
#include "integrity/checksum_file.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/failure.h"
#include "platform/open_file.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace integrity {
namespace {

constexpr qsizetype kHexDigits = 64;
constexpr QByteArrayView kTag = "SHA256 (";
constexpr QByteArrayView kTagEnd = ") = ";

bool needsEscape(QByteArrayView name) {
  return name.contains('\\') || name.contains('\n') || name.contains('\r');
}

QByteArray escaped(QByteArrayView name) {
  QByteArray out;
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
std::optional<QByteArray> unescaped(QByteArrayView name) {
  QByteArray out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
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

// A name as the file system's bytes spell it, UTF-8 with every character kept: QFile::decodeName
// drops a leading byte order mark, which would name another file.
QString nameOf(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(bytes);
}

// The entry of one line (its line end removed), or empty when the line is not one.
std::optional<ChecksumEntry> parseLine(QByteArrayView line) {
  while (!line.isEmpty() && isBlank(line.front())) line = line.sliced(1);
  const bool escapedName = line.startsWith('\\');
  if (escapedName) line = line.sliced(1);

  QByteArrayView hex;
  QByteArrayView name;
  if (line.startsWith(kTag)) {
    // Tagged: the name runs up to the last ") = ", the digest from there to the end.
    QByteArrayView rest = line.sliced(kTag.size());
    qsizetype end = rest.lastIndexOf(kTagEnd);
    if (end < 0) return std::nullopt;
    name = rest.first(end);
    hex = rest.sliced(end + kTagEnd.size());
  } else {
    // The digest, a blank, the mode marker (" " text, "*" binary), the name.
    if (line.size() < kHexDigits + 2 || !isBlank(line[kHexDigits])) return std::nullopt;
    const char marker = line[kHexDigits + 1];
    if (marker != ' ' && marker != '*') return std::nullopt;
    hex = line.first(kHexDigits);
    name = line.sliced(kHexDigits + 2);
  }
  std::optional<Digest> digest =
      Digest::fromHex(std::string_view(hex.data(), static_cast<std::size_t>(hex.size())));
  if (!digest || name.isEmpty()) return std::nullopt;
  std::optional<QByteArray> nameBytes =
      escapedName ? unescaped(name) : std::optional<QByteArray>(name.toByteArray());
  if (!nameBytes) return std::nullopt;
  return ChecksumEntry{nameOf(*nameBytes), *digest};
}

RuntimeFailure malformed(const QString& path, const QString& why) {
  return RuntimeFailure(u"checksum"_s, path,
                        words::text("The checksum file is not right: %1").arg(why));
}

}  // namespace

QByteArray checksumText(const std::vector<ChecksumEntry>& entries) {
  QByteArray text;
  for (const ChecksumEntry& e : entries) {
    const QByteArray name = QFile::encodeName(e.name);
    if (needsEscape(name)) {
      text += '\\' + QByteArray::fromStdString(e.digest.hex()) + "  " + escaped(name) + '\n';
    } else {
      text += QByteArray::fromStdString(e.digest.hex()) + "  " + name + '\n';
    }
  }
  return text;
}

std::vector<ChecksumEntry> parseChecksumText(QByteArrayView text, const QString& pathForMessages) {
  std::vector<ChecksumEntry> entries;
  qsizetype lineNumber = 0;
  while (!text.isEmpty()) {
    ++lineNumber;
    qsizetype end = text.indexOf('\n');
    QByteArrayView line = end < 0 ? text : text.first(end);
    text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith('#')) continue;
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

std::vector<ChecksumEntry> readChecksumFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw RuntimeFailure(u"open"_s, path, file.errorString());
  }
  if (file.size() > kLargestChecksumFile) {
    throw malformed(path, words::text("It is too large."));
  }
  // Read one byte past the limit, so that a file that grows (or a device) is refused too.
  QByteArray text = file.read(kLargestChecksumFile + 1);
  if (file.error() != QFileDevice::NoError) {
    throw RuntimeFailure(u"read"_s, path, file.errorString());
  }
  if (text.size() > kLargestChecksumFile) throw malformed(path, words::text("It is too large."));
  return parseChecksumText(text, path);
}

QString checksumFileName(const QString& baseName) { return baseName + u".sha256"_s; }

std::vector<ChecksumEntry> ChainChecksums::entries() const {
  std::vector<ChecksumEntry> all = pieces;
  all.push_back(original);
  return all;
}

ChainChecksums ChainChecksums::fromEntries(std::vector<ChecksumEntry> entries,
                                           const QString& pathForMessages) {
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
  QSet<QString> seen;
  for (const ChecksumEntry& e : entries) {
    if (seen.contains(e.name)) {
      throw malformed(pathForMessages, words::text("The piece \"%1\" is there twice.").arg(e.name));
    }
    seen.insert(e.name);
  }
  chain.pieces = std::move(entries);
  return chain;
}

QHash<QString, Digest> ChainChecksums::pieceDigests() const {
  QHash<QString, Digest> digests;
  digests.reserve(static_cast<qsizetype>(pieces.size()));
  for (const ChecksumEntry& e : pieces) digests.insert(e.name, e.digest);
  return digests;
}

QSet<QString> ChainChecksums::names() const {
  QSet<QString> all;
  for (const ChecksumEntry& e : pieces) all.insert(e.name);
  all.insert(original.name);
  return all;
}

ChainChecksums readChainChecksums(FileServices& files, const QString& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const qint64 length = file.length();
  if (length > kLargestChecksumFile) throw malformed(path, words::text("It is too large."));
  const QByteArray text = QByteArray::fromStdString(file.readBytes(length));
  file.close();
  return ChainChecksums::fromEntries(parseChecksumText(text, path), path);
}

}  // namespace integrity

}  // namespace tesselon
