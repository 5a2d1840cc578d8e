// Interoperation with par2cmdline, the format's reference tool: our recovery files verified and
// repaired by `par2`, its recovery files read and repaired by us, and the volume names it gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <random>

#include "recovery/par2_error.h"
#include "recovery/par2_set.h"
#include "recovery/par2_writer.h"
#include "tests/par2_folder.h"
#include "tests/temp_folder.h"

namespace tesselon::recovery {
namespace {

int runPar2(const std::string& folder, const QStringList& arguments, QByteArray* out = nullptr) {
  return tesselon::runPar2(QString::fromStdString(folder), arguments, out);
}

std::vector<std::byte> pattern(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::byte> out(size);
  for (std::byte& b : out) b = static_cast<std::byte>(random());
  return out;
}

// Five files of various sizes, as a split writes them: pieces, a short last piece, a checksum
// file, a one-byte script.
const std::vector<std::pair<std::string, std::size_t>> kFiles = {{"file_0001.tsl", 3000},
                                                                 {"file_0002.tsl", 3000},
                                                                 {"file_0003.tsl", 1234},
                                                                 {"file.sha256", 97},
                                                                 {"restore.sh", 1}};

std::vector<std::string> writeFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::uint32_t seed = 1;
  for (const auto& [name, size] : kFiles) {
    writeBytes(folder + "/" + name, pattern(size, seed++));
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> recoveryNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const QString& n : QDir(QString::fromStdString(folder)).entryList({"*.par2"}, QDir::Files)) {
    names.push_back(n.toStdString());
  }
  return names;
}

// Damage done to the set's files before a repair.
struct Damage {
  const char* name;
  std::vector<std::string> deleted;
  std::vector<std::string> flipped;  // one byte in the middle
  std::vector<std::string> cut;      // the last byte taken off
};

const Damage kDamages[] = {
    {"first_deleted", {"file_0001.tsl"}, {}, {}},
    {"script_flipped", {}, {"restore.sh"}, {}},
    {"last_piece_cut", {}, {}, {"file_0003.tsl"}},
    {"two_lost", {"file.sha256"}, {"file_0002.tsl"}, {}},
    {"three_lost", {"file_0002.tsl"}, {"file_0001.tsl"}, {"file_0003.tsl"}},
};

void damage(const std::string& folder, const Damage& d) {
  for (const std::string& name : d.deleted) ::unlink((folder + "/" + name).c_str());
  for (const std::string& name : d.flipped) {
    std::vector<std::byte> bytes = readBytes(folder + "/" + name);
    bytes[bytes.size() / 2] ^= std::byte{0x40};
    writeBytes(folder + "/" + name, bytes);
  }
  for (const std::string& name : d.cut) {
    std::vector<std::byte> bytes = readBytes(folder + "/" + name);
    bytes.pop_back();
    writeBytes(folder + "/" + name, bytes);
  }
}

void expectFilesAsWritten(const std::string& folder) {
  std::uint32_t seed = 1;
  for (const auto& [name, size] : kFiles) {
    EXPECT_EQ(readBytes(folder + "/" + name), pattern(size, seed++)) << name;
  }
}

class Par2Interop : public ::testing::TestWithParam<Damage> {};

// Ours, one slice a file (the largest file rounded up to 4), three recovery slices: par2
// verifies a fresh set and repairs each damage.
TEST_P(Par2Interop, OurFilesRepairedByPar2) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  const std::vector<std::string> names = writeFiles(folder);
  FolderSink sink(folder);
  WriteOptions options;
  options.recoveryCount = 3;
  const WrittenRecovery written =
      writeRecoveryFiles("set", inputFilesIn(folder, names), 3000, options, sink);
  EXPECT_EQ(written.set.sliceCount, 5);
  QByteArray out;
  ASSERT_EQ(runPar2(folder, {"verify", "-t1", "set.par2"}, &out), 0) << out.toStdString();

  damage(folder, GetParam());
  EXPECT_NE(runPar2(folder, {"verify", "-t1", "set.par2"}), 0);
  ASSERT_EQ(runPar2(folder, {"repair", "-t1", "set.par2"}, &out), 0) << out.toStdString();
  expectFilesAsWritten(folder);
}

// par2's, with the same slice size: our reader finds the set we would have made, and our repair
// rebuilds each damage.
TEST_P(Par2Interop, Par2FilesRepairedByUs) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  const std::vector<std::string> names = writeFiles(folder);
  QStringList arguments = {"create", "-q", "-t1", "-s3000", "-c3", "set.par2"};
  for (const std::string& n : names) arguments << QString::fromStdString(n);
  ASSERT_EQ(runPar2(folder, arguments), 0);

  FolderSet set = readSetIn(folder, recoveryNames(folder));
  EXPECT_EQ(set.read.set, describeFiles(inputFilesIn(folder, names), 3000));
  ASSERT_EQ(set.read.recoverySlices.size(), 3u);

  damage(folder, GetParam());
  const std::vector<std::string> rebuilt = repairIn(folder, set);
  const Damage& d = GetParam();
  EXPECT_EQ(rebuilt.size(), d.deleted.size() + d.flipped.size() + d.cut.size());
  expectFilesAsWritten(folder);
}

INSTANTIATE_TEST_SUITE_P(Damages, Par2Interop, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// One loss more than there are recovery slices: refused with the counts, nothing written.
TEST(Par2Interop, LossBeyondTheRecoveryDataIsRefused) {
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  const std::vector<std::string> names = writeFiles(folder);
  FolderSink sink(folder);
  WriteOptions options;
  options.recoveryCount = 2;
  writeRecoveryFiles("set", inputFilesIn(folder, names), 3000, options, sink);
  FolderSet set = readSetIn(folder, recoveryNames(folder));
  damage(folder, kDamages[4]);
  try {
    repairIn(folder, set);
    FAIL() << "repaired three losses with two recovery slices";
  } catch (const Par2Error& e) {
    EXPECT_NE(std::string(e.what()).find("3 slices are lost and there are 2"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(QDir(temp.path()).entryList({"*.rebuilding"}).size(), 0);
}

// The volume names par2 create gives, for its default scheme and the uniform one, are ours.
TEST(Par2Interop, VolumeNamesAreThoseOfPar2Create) {
  SKIP_WITHOUT_PAR2();
  struct Case {
    std::uint32_t count;
    std::uint32_t files;
    VolumeScheme scheme;
  };
  const Case cases[] = {{1, 1, VolumeScheme::kUniform},   {5, 0, VolumeScheme::kVariable},
                        {5, 1, VolumeScheme::kUniform},   {7, 0, VolumeScheme::kUniform},
                        {20, 0, VolumeScheme::kVariable}, {100, 0, VolumeScheme::kVariable},
                        {12, 4, VolumeScheme::kUniform},  {10, 3, VolumeScheme::kVariable}};
  for (const Case& c : cases) {
    TempFolder temp;
    const std::string folder = temp.path().toStdString();
    writeBytes(folder + "/data.bin", pattern(400, 3));
    QStringList arguments = {"create", "-q", "-t1", "-s4", "-c" + QString::number(c.count)};
    if (c.files != 0) arguments << "-n" + QString::number(c.files);
    if (c.scheme == VolumeScheme::kUniform) arguments << "-u";
    arguments << "set.par2"
              << "data.bin";
    ASSERT_EQ(runPar2(folder, arguments), 0) << arguments.join(' ').toStdString();
    std::vector<std::string> expected = {"set.par2"};
    for (const VolumeFile& v : planVolumes("set", c.count, c.files, c.scheme)) {
      expected.push_back(v.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recoveryNames(folder), expected) << arguments.join(' ').toStdString();
  }
}

// An empty file stays out of the set, as par2 create leaves it out (par2 verify would call it
// damaged); the rest is verified by par2 and read back by us.
TEST(Par2Interop, EmptyFileInTheSet) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  writeBytes(folder + "/empty.bin", {});
  writeBytes(folder + "/data.bin", pattern(1000, 9));
  FolderSink sink(folder);
  const WrittenRecovery written = writeRecoveryFiles(
      "set", inputFilesIn(folder, {"empty.bin", "data.bin"}), 1000, WriteOptions{}, sink);
  EXPECT_EQ(written.set.sliceCount, 1);
  ASSERT_EQ(written.set.files.size(), 1u);
  EXPECT_EQ(written.set.files[0].name, "data.bin");
  QByteArray out;
  EXPECT_EQ(runPar2(folder, {"verify", "-t1", "set.par2"}, &out), 0) << out.toStdString();
  const FolderSet set = readSetIn(folder, recoveryNames(folder));
  EXPECT_EQ(set.read.set, written.set);
}

// A recovery file damaged too: its broken slice is refused by the scan and the others repair.
TEST(Par2Interop, ADamagedRecoverySliceIsPassedOver) {
  SKIP_WITHOUT_PAR2();
  TempFolder temp;
  const std::string folder = temp.path().toStdString();
  const std::vector<std::string> names = writeFiles(folder);
  QStringList arguments = {"create", "-q", "-t1", "-s3000", "-c3", "set.par2"};
  for (const std::string& n : names) arguments << QString::fromStdString(n);
  ASSERT_EQ(runPar2(folder, arguments), 0);
  const std::string volume = folder + "/set.vol1+2.par2";
  std::vector<std::byte> bytes = readBytes(volume);
  ASSERT_GT(bytes.size(), 200u);
  bytes[100] ^= std::byte{1};  // inside the first recovery slice's data
  writeBytes(volume, bytes);

  FolderSet set = readSetIn(folder, recoveryNames(folder));
  ASSERT_EQ(set.read.recoverySlices.size(), 2u);
  damage(folder, kDamages[3]);  // two files lost
  EXPECT_EQ(repairIn(folder, set).size(), 2u);
  expectFilesAsWritten(folder);
}

}  // namespace
}  // namespace tesselon::recovery
