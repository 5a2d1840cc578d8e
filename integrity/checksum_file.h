// The checksum file beside a chain's pieces, in the format of GNU sha256sum, so that
// `sha256sum -c` checks the pieces and the rebuilt file without this program.
//
// One line per file: 64 lowercase hexadecimal digits, two blanks (the second of them sha256sum's
// text-mode marker) and the file's name, then LF. A name holding a backslash, a line feed or a
// carriage return is written as sha256sum writes it: the line starts with "\" and the name has
// those characters as "\\", "\n" and "\r". Names stand without a folder; they are the file
// names as the file system holds them (UTF-8 here; bytes that are not UTF-8 read as U+FFFD).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "integrity/sha256.h"
#include "platform/file_services.h"

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#endif

namespace tesselon {

namespace integrity {

// One line of a checksum file.
struct ChecksumEntry {
  std::string name;  // UTF-8
  Digest digest;

  friend bool operator==(const ChecksumEntry&, const ChecksumEntry&) = default;
};

// The lines that sha256sum writes for `entries`, in their order.
std::string checksumText(const std::vector<ChecksumEntry>& entries);

// The entries of a checksum file's `text`, in order. Accepted, as `sha256sum -c` accepts them:
// the text-mode (" ") and binary-mode ("*") markers, the tagged form "SHA256 (NAME) = DIGEST",
// escaped names, upper-case digits, blanks before the digest, CR LF line ends, a last line
// without its LF, and empty and "#" comment lines, which are skipped. Throws RuntimeFailure
// naming `pathForMessages` and the line at the first line that is none of these, and for a text
// without any entry.
std::vector<ChecksumEntry> parseChecksumText(std::string_view text,
                                             const std::string& pathForMessages = {});

// Reads and parses the checksum file at `path` through `files`. Throws RuntimeFailure when it
// cannot be read, is larger than any checksum file of a chain can be (kLargestChecksumFile), or
// does not parse.
std::vector<ChecksumEntry> readChecksumFile(FileServices& files, const std::string& path);
inline constexpr std::int64_t kLargestChecksumFile = 256LL * 1024 * 1024;

// The name of the checksum file for the source `baseName`: "NAME.sha256".
std::string checksumFileName(const std::string& baseName);

// The checksums of one chain: its pieces in chain order, then the original file. As a checksum
// file, the pieces' lines come first and the original file's line last.
struct ChainChecksums {
  std::vector<ChecksumEntry> pieces;
  ChecksumEntry original;

  std::vector<ChecksumEntry> entries() const;

  // The chain's checksums from a checksum file's entries: the last names the original file,
  // the others the pieces. Throws RuntimeFailure naming `pathForMessages` when there are fewer
  // than two entries (a chain has at least one piece), or when two pieces share a name.
  static ChainChecksums fromEntries(std::vector<ChecksumEntry> entries,
                                    const std::string& pathForMessages = {});

  // The digest recorded for each piece, by the piece's name: a look-up per piece costs nothing
  // however long the chain.
  std::unordered_map<std::string, Digest> pieceDigests() const;

  // Every name the file lists: the pieces' and the original file's.
  std::unordered_set<std::string> names() const;
};

// The chain checksums of the checksum file `path`, read through `files`. Throws RuntimeFailure
// naming the file when it cannot be read, is larger than kLargestChecksumFile, does not parse,
// or does not hold a chain's checksums (ChainChecksums::fromEntries).
ChainChecksums readChainChecksums(FileServices& files, const std::string& path);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline std::vector<ChecksumEntry> parseChecksumText(const QByteArray& text,
                                                    const QString& pathForMessages = {}) {
  return parseChecksumText(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                           pathForMessages.toStdString());
}
inline ChainChecksums readChainChecksums(FileServices& files, const QString& path) {
  return readChainChecksums(files, path.toStdString());
}
#endif

}  // namespace integrity

}  // namespace tesselon
