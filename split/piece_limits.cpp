// The command line's bounds on piece sizes.
#include "split/piece_limits.h"

#include <algorithm>
#include <string>

#include "platform/case_folding.h"
#include "split/size_text.h"
#include "words/translation.h"

namespace tesselon {

namespace piecelimits {

namespace {

// A count with its thousands grouped by commas, as people read long numbers (1,440,000).
std::string grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = digits.starts_with('-') ? 1 : 0;
  std::string text = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The length of the white space character (Unicode's, as QChar::isSpace counts it) that the
// UTF-8 `text` begins with, 0 when it begins with none.
std::size_t spaceAt(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {
      " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view space : kSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// `text` without the white space at its ends.
std::string_view trimmed(std::string_view text) {
  while (std::size_t n = spaceAt(text)) text.remove_prefix(n);
  // From the end: a character's last bytes are never the whole of another one's.
  for (bool cut = true; cut && !text.empty();) {
    cut = false;
    for (std::size_t n = 1; n <= std::min<std::size_t>(3, text.size()); ++n) {
      if (spaceAt(text.substr(text.size() - n)) == n) {
        text.remove_suffix(n);
        cut = true;
        break;
      }
    }
  }
  return text;
}

// The plan's counts for pieces of `dataBytes`: full pieces, then one more for the rest.
SplitPlan withPieceSize(SplitPlan plan, std::int64_t dataBytes) {
  plan.pieceBytes = dataBytes;
  plan.pieces = plan.fileLength / dataBytes;
  return plan;
}

}  // namespace

std::int64_t fileLimitBytes(std::string_view text) {
  if (casefold::sameIgnoringCase(trimmed(text), "fat32")) return kFat32Largest;
  return sizetext::commandLineBytes(text);
}

std::int64_t largestPieceFile(const PieceForm& form, const SplitPlan& plan) {
  // Names differ in their digits alone, and the last numbers have the most: the first piece,
  // the last full one (naming the end piece) and the end piece have the longest headers there are.
  std::int64_t largest = form.header(plan, plan.pieces + 1).size() + plan.remainderBytes();
  for (std::int64_t n : {std::int64_t{1}, std::int64_t{plan.pieces}}) {
    if (n >= 1 && n <= plan.pieces) {
      largest = std::max<std::int64_t>(largest, form.header(plan, n).size() + plan.pieceBytes);
    }
  }
  return largest;
}

std::int64_t dataSizeForFileLimit(const PieceForm& form, SplitPlan plan, std::int64_t limit) {
  // A smaller data size means more pieces, longer numbers and so longer headers: starting from
  // the whole limit, each step takes off the longest header the last size gives, until it fits.
  // The headers only grow as the size shrinks, so the steps end within a few.
  std::int64_t size = limit;
  while (size > 0) {
    const SplitPlan trial = withPieceSize(plan, size);
    const std::int64_t over = largestPieceFile(form, trial) - limit;
    if (over <= 0) return size;
    size -= over;
  }
  return 0;
}

std::int64_t dataSizeForStreamLimit(const PieceForm& form, SplitPlan plan, std::int64_t limit) {
  // The most pieces a stream may give, with the end piece as long as it can be: the headers grow
  // with the numbers, so no shorter stream needs a smaller size.
  std::int64_t size = limit;
  while (size > 0) {
    SplitPlan trial = plan;
    trial.pieceBytes = size;
    trial.pieces = kMostPieceFiles - 1;
    trial.fileLength = trial.pieces * size + size - 1;
    const std::int64_t over = largestPieceFile(form, trial) - limit;
    if (over <= 0) return size;
    size -= over;
  }
  return 0;
}

std::optional<std::string> sizeRefusal(std::int64_t dataBytes, std::int64_t fileLength) {
  if (dataBytes > kLargestPiece) {
    return words::text("Each piece would hold %1 bytes of data. Keep it to 1 TB or less.")
        .arg(grouped(dataBytes))
        .str();
  }
  const std::int64_t files = dataBytes > 0 ? fileLength / dataBytes + 1 : 0;
  if (files > kMostPieceFiles) {
    return words::text(
               "With %1 bytes of data in each piece, the file of %2 bytes makes %3 pieces. "
               "Choose a size that makes %4 pieces or fewer.")
        .arg(grouped(dataBytes), grouped(fileLength), grouped(files), grouped(kMostPieceFiles))
        .str();
  }
  return std::nullopt;
}

}  // namespace piecelimits

}  // namespace tesselon
