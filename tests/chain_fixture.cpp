// Chains made by the program's own writer.
#include "tests/chain_fixture.h"

#include <gtest/gtest.h>

#include "platform/file_services.h"
#include "platform/paths.h"
#include "split/chained_form.h"

namespace tesselon {

SplitResult splitIntoChain(const TempFolder& folder, const QByteArray& bytes,
                           const QString& baseName, const QString& sizeText,
                           const QString& prefix) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings settings;
  settings.source = folder.write(baseName, bytes).toStdString();
  settings.baseName = baseName.toStdString();
  settings.sizeText = sizeText.toStdString();
  settings.outputLocation = folder.path().toStdString();
  settings.prefix = prefix.toStdString();
  SplitResult split = runSplit(*files, settings, ChainedForm());
  // EXPECT, since ASSERT cannot stand in a function that returns a value: after a failure the
  // caller still gets the result, and the pieces it names may not exist.
  EXPECT_TRUE(split.split);
  return split;
}

QString firstPieceOf(const SplitResult& split) {
  // Pieces count from 1, and folder and name both come from the split's own plan, so a prefix
  // other than the default is followed too.
  return QString::fromStdString(paths::join(split.plan.outputFolder, split.plan.pieceName(1)));
}

}  // namespace tesselon
