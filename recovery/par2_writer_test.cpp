// Tests of the recovery file writer: names, the layout of index and volumes, and the same bytes
// whatever the memory budget.
#include "recovery/par2_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"

namespace tesselon::recovery {
namespace {

class MemorySink final : public RecoveryFileSink {
 public:
  std::map<std::string, std::vector<std::byte>> files;
  void writeAt(const std::string& name, std::int64_t offset,
               std::span<const std::byte> bytes) override {
    auto& file = files[name];
    file.resize(std::max<std::size_t>(file.size(), offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
  }
};

std::vector<std::string> namesOf(const std::vector<VolumeFile>& volumes) {
  std::vector<std::string> names;
  for (const VolumeFile& v : volumes) names.push_back(v.name);
  return names;
}

TEST(Par2Writer, VolumesAreNamedAsPar2CreateNamesThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(namesOf(planVolumes("x", 1, 1, VolumeScheme::kUniform)), (V{"x.vol0+1.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 5, 0, VolumeScheme::kVariable)),
            (V{"x.vol0+1.par2", "x.vol1+2.par2", "x.vol3+2.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 7, 0, VolumeScheme::kUniform)),
            (V{"x.vol0+3.par2", "x.vol3+2.par2", "x.vol5+2.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 20, 0, VolumeScheme::kVariable)),
            (V{"x.vol00+1.par2", "x.vol01+2.par2", "x.vol03+4.par2", "x.vol07+8.par2",
               "x.vol15+5.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 100, 0, VolumeScheme::kVariable)),
            (V{"x.vol000+01.par2", "x.vol001+02.par2", "x.vol003+04.par2", "x.vol007+08.par2",
               "x.vol015+16.par2", "x.vol031+32.par2", "x.vol063+37.par2"}));
  EXPECT_TRUE(planVolumes("x", 0, 0, VolumeScheme::kVariable).empty());
  EXPECT_THROW(planVolumes("x", 2, 3, VolumeScheme::kUniform), Par2Error);
  EXPECT_THROW(planVolumes("x", 65536, 1, VolumeScheme::kUniform), Par2Error);
}

std::vector<std::vector<std::byte>> contents() {
  std::vector<std::vector<std::byte>> out;
  for (std::size_t size : {1000, 999, 17}) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 13 + size);
    out.push_back(bytes);
  }
  return out;
}

std::vector<InputFile> inputsOf(const std::vector<std::vector<std::byte>>& data) {
  std::vector<InputFile> files;
  for (std::size_t f = 0; f < data.size(); ++f) {
    const auto* bytes = &data[f];
    files.push_back({"f" + std::to_string(f), static_cast<std::int64_t>(bytes->size()),
                     [bytes](std::int64_t offset, std::span<std::byte> out) {
                       std::copy_n(bytes->begin() + offset, out.size(), out.begin());
                     }});
  }
  return files;
}

TEST(Par2Writer, EachVolumeDescribesTheSetAndHoldsItsSlices) {
  const auto data = contents();
  MemorySink sink;
  WriteOptions options;
  options.recoveryCount = 5;
  const WrittenRecovery written = writeRecoveryFiles("set", inputsOf(data), 1000, options, sink);
  EXPECT_EQ(sink.files.size(), 1 + written.volumes.size());

  // The recovery slices as the encoder makes them from the set's order of slices.
  Encoder expected({0, 1, 2, 3, 4}, 0, 1000);
  for (const SetFile& file : written.set.files) {
    const auto& bytes = data[std::stoul(file.name.substr(1))];
    expected.add(file.firstSlice, 0, bytes);
  }
  std::size_t found = 0;
  for (const auto& [name, bytes] : sink.files) {
    SetAssembler assembler;
    const ScanResult scan = scanPackets(MemorySource(bytes));
    EXPECT_TRUE(scan.refusals.empty()) << name;
    assembler.add(0, scan);
    const ReadSet read = assembler.finish();
    EXPECT_EQ(read.set, written.set) << name;
    for (const FoundRecoverySlice& slice : read.recoverySlices) {
      const auto want = expected.recovery(slice.exponent);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + slice.dataOffset))
          << name << " exponent " << slice.exponent;
    }
    if (name == "set.par2") {
      EXPECT_TRUE(read.recoverySlices.empty());
    }
    const auto creator = std::find_if(scan.packets.begin(), scan.packets.end(), [](const auto& p) {
      return std::holds_alternative<CreatorPacket>(p.body);
    });
    ASSERT_NE(creator, scan.packets.end()) << name;
    EXPECT_EQ(std::get<CreatorPacket>(creator->body).client.rfind("Created by Tesselon", 0), 0u);
    found += read.recoverySlices.size();
  }
  EXPECT_EQ(found, 5u);
}

TEST(Par2Writer, ASmallMemoryBudgetGivesTheSameFiles) {
  const auto data = contents();
  MemorySink roomy;
  WriteOptions options;
  options.recoveryCount = 3;
  writeRecoveryFiles("set", inputsOf(data), 1000, options, roomy);
  for (std::size_t budget : {1, 12, 100, 1500}) {
    MemorySink sink;
    options.memoryBudget = budget;
    writeRecoveryFiles("set", inputsOf(data), 1000, options, sink);
    EXPECT_EQ(sink.files, roomy.files) << budget;
  }
}

}  // namespace
}  // namespace tesselon::recovery
