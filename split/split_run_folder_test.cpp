// The output folder between runs: one that another run makes while this one is about to make it
// is taken as it is, and a failed split removes only the folder it made itself, never one that
// another run made or still fills.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/support/forwarding_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Real file services in which "another run" makes the folder right before this run's own
// creation of it, and where the source, once the folder is there, cannot be opened (when asked).
class OtherRunFirst final : public ForwardingFileServices {
 public:
  OtherRunFirst(bool otherMakesIt, QString failingSource)
      : ForwardingFileServices(makeSystemFileServices()),
        otherMakesIt_(otherMakesIt),
        failingSource_(std::move(failingSource)) {}

  using FileServices::createFolder;
  using FileServices::open;
  void createFolder(const std::string& path) override {
    if (otherMakesIt_) inner().createFolder(path);  // the other run wins the race
    inner().createFolder(path);
  }
  void open(FileNumber number, const std::string& path, OpenMode mode) override {
    if (path == failingSource_.toStdString())
      throw RuntimeFailure("open", path, FailureKind::kAccess);
    ForwardingFileServices::open(number, path, mode);
  }

 private:
  bool otherMakesIt_;
  QString failingSource_;
};

TEST(SplitRunFolder, AFolderMadeMeanwhileIsTakenAndOnlyOursIsRemovedOnFailure) {
  struct Case {
    const char* name;
    bool otherMakesIt;
    bool sourceFails;
    bool split;        // the split succeeds
    bool folderStays;  // the output folder is there afterwards
  };
  const Case cases[] = {
      {"made by the other run, split goes on", true, false, true, true},
      {"made by the other run, split fails: the folder stays", true, true, false, true},
      {"made by this run, split fails: the folder goes", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const QByteArray bytes = patternBytes(2500, 7);
    const QString source = temp.write(u"src/movie.avi"_s, bytes);
    OtherRunFirst files(c.otherMakesIt, c.sourceFails ? source : QString());
    SplitSettings settings;
    settings.source = source.toStdString();
    settings.baseName = (u"movie.avi"_s).toStdString();
    settings.sizeText = (u"1"_s).toStdString();
    settings.outputLocation = temp.path().toStdString();
    bool split = false;
    try {
      split = runSplit(files, settings, ChainedForm()).split;
    } catch (const RuntimeFailure& failure) {
      EXPECT_FALSE(c.split) << failure.path();
    }
    EXPECT_EQ(split, c.split);
    const QString folder = temp.file(u"tesselon"_s);
    EXPECT_EQ(QFileInfo(folder).isDir(), c.folderStays);
    if (c.split) {
      EXPECT_EQ(listFolder(folder).size(), 3 + 1);  // three pieces and the checksum file
    } else if (c.folderStays) {
      EXPECT_EQ(listFolder(folder), QStringList());  // nothing of the failed run in it
    }
  }
}

}  // namespace

}  // namespace tesselon
