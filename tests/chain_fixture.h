// Chains made by the program's own writer, for the tests that read or join them.
#pragma once

#include <QByteArray>
#include <QString>

#include "split/split_run.h"
#include "tests/temp_folder.h"

namespace tesselon {

// Writes `bytes` as the file `baseName` in `folder` and splits it in the chained form into
// `folder`/tesselon; fails the current test when the file was not split.
SplitResult splitIntoChain(const TempFolder& folder, const QByteArray& bytes,
                           const QString& baseName, const QString& sizeText = QStringLiteral("1"),
                           const QString& prefix = QStringLiteral("file_"));

// The path of a split's first piece.
QString firstPieceOf(const SplitResult& split);

}  // namespace tesselon
