// Runs of the real tesselon-cli side by side in one folder, on the file systems a user's folder
// may be on: the temporary folder's (ext4 here), tmpfs, exFAT (no RENAME_NOREPLACE, no hard
// links, no unnamed files) and FAT32. tests/side_by_side.sh does the runs and checks each try:
// no run reports success for bytes that are not where it says, nothing is lost or mixed, nothing
// is left behind, and two splits into a new output folder both succeed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "tests/mounted_fs.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

const QString kCli = QStringLiteral(TESSELON_CLI_PATH);
const QString kScript = QStringLiteral(TESSELON_SOURCE_DIR "/tests/side_by_side.sh");

enum class Place { kTempFolder, kTmpfs, kExfat };

struct Race {
  const char* name;
  Place place;
  const char* what;  // the script's case
  int tries;         // enough for the race of the old code to show in most runs of the test
  int sourceBytes;
};

std::ostream& operator<<(std::ostream& os, const Race& r) { return os << r.name; }

// Where a race runs, for the time of one test; empty with the reason when it cannot be had.
class RaceFolder {
 public:
  explicit RaceFolder(Place place) {
    switch (place) {
      case Place::kTempFolder:
        path_ = temp_.path();
        break;
      case Place::kTmpfs:
        // /dev/shm is tmpfs on Linux; elsewhere the race is left to the other places.
        shm_ = std::make_unique<QTemporaryDir>(u"/dev/shm/tesselon-test-XXXXXX"_s);
        if (shm_->isValid()) {
          path_ = shm_->path();
        } else {
          whyNot_ = "no /dev/shm to work in";
        }
        break;
      case Place::kExfat:
        exfat_ = ExfatMount::make(256, &whyNot_);
        if (exfat_) path_ = exfat_->path();
        break;
    }
  }
  QString path() const { return path_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  TempFolder temp_;
  std::unique_ptr<QTemporaryDir> shm_;
  std::unique_ptr<ExfatMount> exfat_;
  QString path_;
  std::string whyNot_;
};

class SideBySideOn : public ::testing::TestWithParam<Race> {};

TEST_P(SideBySideOn, EveryTryEndsRight) {
  const Race& race = GetParam();
  RaceFolder folder(race.place);
  if (folder.path().isEmpty()) GTEST_SKIP() << folder.whyNot();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"SOURCE_BYTES"_s, QString::number(race.sourceBytes));
  env.insert(u"VERBOSE"_s, u"1"_s);  // a wrong try shows its messages and what it left
  ProgramRun run = runProgramIn(
      env, u"bash"_s,
      {kScript, kCli, folder.path(), QString::fromUtf8(race.what), QString::number(race.tries)},
      5 * 60 * 1000);
  ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  const QString expected = QString::fromUtf8(race.what) + u": 0 of "_s +
                           QString::number(race.tries) + u" tries went wrong"_s;
  EXPECT_TRUE(run.out.contains(expected)) << run.out.toStdString() << run.err.toStdString();
}

// The tries: the code before the folder's naming lock and hold went wrong in about 2 to 7 of 100
// tries of each race on exFAT, and of the split races on ext4 (bench/README.md).
INSTANTIATE_TEST_SUITE_P(
    Races, SideBySideOn,
    ::testing::Values(
        Race{"TwoJoinsSameNameTempFolder", Place::kTempFolder, "join2", 30, 3500},
        Race{"TwoSplitsNoChecksumTempFolder", Place::kTempFolder, "nochecksum", 30, 30500},
        Race{"TwoSplitsNewFolderTempFolder", Place::kTempFolder, "newfolder", 30, 3500},
        Race{"TwoJoinsSameNameTmpfs", Place::kTmpfs, "join2", 30, 3500},
        Race{"TwoSplitsNoChecksumTmpfs", Place::kTmpfs, "nochecksum", 30, 30500},
        Race{"TwoSplitsNewFolderTmpfs", Place::kTmpfs, "newfolder", 30, 3500},
        Race{"TwoJoinsSameNameExfat", Place::kExfat, "join2", 40, 3500},
        Race{"ThreeJoinsSameNameExfat", Place::kExfat, "join3", 25, 3500},
        Race{"TwoSplitsNoChecksumExfat", Place::kExfat, "nochecksum", 30, 30500},
        Race{"TwoSplitsNewFolderExfat", Place::kExfat, "newfolder", 30, 3500},
        // Before the check and the names came under one naming lock, a repair caught the set
        // halfway through the other's renames, or kept its repaired piece as NAME.2.
        Race{"TwoRepairsTempFolder", Place::kTempFolder, "repair2", 30, 3500},
        Race{"TwoRepairsTmpfs", Place::kTmpfs, "repair2", 30, 3500},
        Race{"TwoRepairsExfat", Place::kExfat, "repair2", 30, 3500}),
    [](const auto& info) { return std::string(info.param.name); });

// FAT32, in one boot of a User-Mode Linux kernel: a checked split that sha256sum confirms and a
// join of it, then a few tries of each race (the machine has one processor and is slow to start
// programs, so the tries are few: this shows the runs right on FAT32 more than it hunts races).
TEST(SideBySideOnFat32, SplitJoinAndRacesEndRight) {
#if defined(TESSELON_SANITIZER_BUILD)
  // The kernel's memory layout leaves no room for the sanitizer's shadow memory, so a sanitizer
  // build of the program cannot start there; the normal build runs this test.
  GTEST_SKIP() << "a sanitizer build's programs cannot start in a User-Mode Linux kernel";
#endif
  const QString script =
      uR"(set -u
cli=')"_s +
      kCli +
      uR"('
script=')"_s +
      kScript +
      uR"('
cd "$VFAT"
head -c 25000 /dev/urandom > "Movie File.avi"
"$cli" split -q --size 10K "Movie File.avi" || { echo "split failed"; exit 1; }
sums="$VFAT/tesselon/Movie File.avi.sha256"
(cd tesselon && sha256sum -c --quiet --ignore-missing "$sums") || { echo "pieces: no"; exit 1; }
mkdir back
"$cli" join -q --out back tesselon/file_0001.tsl || { echo "join failed"; exit 1; }
(cd back && sha256sum -c --quiet --ignore-missing "$sums") || { echo "rebuilt: no"; exit 1; }
cmp "Movie File.avi" "back/Movie File.avi" || { echo "rebuilt file differs"; exit 1; }
echo "whole: ok"
cd /
VERBOSE=1 bash "$script" "$cli" "$VFAT" join2 3
SOURCE_BYTES=30500 VERBOSE=1 bash "$script" "$cli" "$VFAT" nochecksum 3
VERBOSE=1 bash "$script" "$cli" "$VFAT" newfolder 3
VERBOSE=1 bash "$script" "$cli" "$VFAT" repair2 3
)"_s;
  std::string whyNot;
  std::optional<VfatRun> run = runOnVfat(script, &whyNot);
  if (!run) GTEST_SKIP() << whyNot;
  const std::string output = run->output.toStdString();
  ASSERT_EQ(run->status, 0) << output;
  EXPECT_TRUE(run->output.contains(u"whole: ok"_s)) << output;
  for (const char* race : {"join2", "nochecksum", "newfolder", "repair2"}) {
    EXPECT_TRUE(run->output.contains(QString::fromUtf8(race) + u": 0 of 3 tries went wrong"_s))
        << output;
  }
}

}  // namespace

}  // namespace tesselon
