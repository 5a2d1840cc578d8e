// The command line's bounds on piece sizes.
#include "split/piece_limits.h"

#include <QLocale>
#include <algorithm>

#include "split/size_text.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace piecelimits {

namespace {

// A count with its thousands grouped, as people read long numbers.
QString grouped(qint64 n) { return QLocale(QLocale::English).toString(n); }

// The plan's counts for pieces of `dataBytes`: full pieces, then one more for the rest.
SplitPlan withPieceSize(SplitPlan plan, qint64 dataBytes) {
  plan.pieceBytes = dataBytes;
  plan.pieces = plan.fileLength / dataBytes;
  return plan;
}

}  // namespace

qint64 fileLimitBytes(const QString& text) {
  if (text.trimmed().compare(u"fat32"_s, Qt::CaseInsensitive) == 0) return kFat32Largest;
  return sizetext::commandLineBytes(text);
}

qint64 largestPieceFile(const PieceForm& form, const SplitPlan& plan) {
  // Names differ in their digits alone, and the last numbers have the most: the first piece,
  // the last full one (naming the end piece) and the end piece have the longest headers there are.
  qint64 largest = form.header(plan, plan.pieces + 1).size() + plan.remainderBytes();
  for (qint64 n : {qint64{1}, qint64{plan.pieces}}) {  // merge:
    if (n >= 1 && n <= plan.pieces) {
      largest = std::max<qint64>(largest, form.header(plan, n).size() + plan.pieceBytes);
    }
  }
  return largest;
}

qint64 dataSizeForFileLimit(const PieceForm& form, SplitPlan plan, qint64 limit) {
  // A smaller data size means more pieces, longer numbers and so longer headers: starting from
  // the whole limit, each step takes off the longest header the last size gives, until it fits.
  // The headers only grow as the size shrinks, so the steps end within a few.
  qint64 size = limit;
  while (size > 0) {
    const SplitPlan trial = withPieceSize(plan, size);
    const qint64 over = largestPieceFile(form, trial) - limit;
    if (over <= 0) return size;
    size -= over;
  }
  return 0;
}

qint64 dataSizeForStreamLimit(const PieceForm& form, SplitPlan plan, qint64 limit) {
  // The most pieces a stream may give, with the end piece as long as it can be: the headers grow
  // with the numbers, so no shorter stream needs a smaller size.
  qint64 size = limit;
  while (size > 0) {
    SplitPlan trial = plan;
    trial.pieceBytes = size;
    trial.pieces = kMostPieceFiles - 1;
    trial.fileLength = trial.pieces * size + size - 1;
    const qint64 over = largestPieceFile(form, trial) - limit;
    if (over <= 0) return size;
    size -= over;
  }
  return 0;
}

std::optional<QString> sizeRefusal(qint64 dataBytes, qint64 fileLength) {
  if (dataBytes > kLargestPiece) {
    return words::text("Each piece would hold %1 bytes of data. Keep it to 1 TB or less.")
        .arg(grouped(dataBytes));
  }
  const qint64 files = dataBytes > 0 ? fileLength / dataBytes + 1 : 0;
  if (files > kMostPieceFiles) {
    return words::text(
               "With %1 bytes of data in each piece, the file of %2 bytes makes %3 pieces. "
               "Choose a size that makes %4 pieces or fewer.")
        .arg(grouped(dataBytes), grouped(fileLength), grouped(files), grouped(kMostPieceFiles));
  }
  return std::nullopt;
}

}  // namespace piecelimits

}  // namespace tesselon
