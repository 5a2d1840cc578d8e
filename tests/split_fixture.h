// A fixture for splits of real files: the system's file services and a temporary folder that
// holds the source and the split's output folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/file_services.h"
#include "split/split_run.h"
#include "tests/temp_folder.h"

namespace tesselon {

class SplitFixture : public ::testing::Test {
 protected:
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  TempFolder temp;

  // Settings that split `source` into pieces of `sizeText` (KB unless it names a unit), its
  // pieces going to outputFolder().
  SplitSettings settingsFor(const QString& source, const QString& sizeText = QStringLiteral("200")) {
    SplitSettings s;
    s.source = source.toStdString();
    s.baseName = source.mid(source.lastIndexOf(u'/') + 1).toStdString();
    s.sizeText = sizeText.toStdString();
    s.outputLocation = temp.path().toStdString();
    return s;
  }

  // The folder the split writes its pieces to.
  QString outputFolder() const { return temp.file(QStringLiteral("tesselon")); }
};

}  // namespace tesselon
