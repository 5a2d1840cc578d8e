// The command line's bounds on piece sizes: the piece data size that makes every piece file fit a
// limit (a file system's largest file), and the sizes it refuses as slips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "split/split_run.h"

#ifdef QT_CORE_LIB
#include <QString>
#include <concepts>
#endif

namespace tesselon {

namespace piecelimits {

// The largest piece data size taken (10^12 bytes): larger is a slip, such as a count of bytes
// typed where a plain number means kilobytes.
inline constexpr std::int64_t kLargestPiece = 1'000'000'000'000;

// The most piece files one split writes, the end piece counted: more is a slip, such as "1.5B".
inline constexpr std::int64_t kMostPieceFiles = 1'000'000;

// The largest file FAT32 holds: 4 GiB less one byte.
inline constexpr std::int64_t kFat32Largest = 4'294'967'295;

// The bytes of a file-size limit as typed: a size read as sizetext::commandLineBytes reads it
// (a plain number is kilobytes), or the name of a common limit, in either letter case: "fat32"
// (kFat32Largest). Throws RuntimeFailure with words for the user, as commandLineBytes does.
std::int64_t fileLimitBytes(std::string_view text);

// The largest piece data size for which every piece file that `form` writes for `plan` (its
// names and fileLength; its piece size and count are worked out here), header included, holds
// at most `limit` bytes; 0 when even one byte of data with its header does not fit.
std::int64_t dataSizeForFileLimit(const PieceForm& form, SplitPlan plan, std::int64_t limit);

// The largest piece data size for which every piece file that `form` writes for a stream
// (plan's names; its length unknown) holds at most `limit` bytes, whatever the stream's length
// up to kMostPieceFiles piece files: the longest names there can be, and an end piece one byte
// short of a full one. 0 when even one byte of data with its header does not fit.
std::int64_t dataSizeForStreamLimit(const PieceForm& form, SplitPlan plan, std::int64_t limit);

// The largest piece file that `form` writes for `plan` (its pieceBytes, fileLength and pieces set).
std::int64_t largestPieceFile(const PieceForm& form, const SplitPlan& plan);

// Words for the user when pieces of `dataBytes` for a file of `fileLength` bytes are a slip:
// more than kLargestPiece of data in one piece, or more than kMostPieceFiles piece files. They
// say what was understood (the bytes of each piece, the count of files). Nothing when fine.
std::optional<std::string> sizeRefusal(std::int64_t dataBytes, std::int64_t fileLength);

#ifdef QT_CORE_LIB
// For callers still on QString (a template, so that calls on standard types never find it).
template <typename S>
requires std::same_as<S, QString> std::int64_t fileLimitBytes(const S& text) {
  return fileLimitBytes(std::string_view(text.toStdString()));
}
#endif

}  // namespace piecelimits

}  // namespace tesselon
