// Tests of the recovery file writer: names, the layout of index and volumes, and the same bytes
// whatever the memory budget.
#include "recovery/par2_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>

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

// Enough files for several batches of input slices, of lengths that leave slices short.
std::vector<std::vector<std::byte>> manyContents() {
  std::vector<std::vector<std::byte>> out;
  for (std::size_t f = 0; f < 150; ++f) {
    std::vector<std::byte> bytes(1 + (f * 37) % 400);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i * 7 + f);
    out.push_back(bytes);
  }
  return out;
}

// The recovery slice of each exponent that `sink` holds, read back through the scanner.
std::map<std::uint32_t, std::vector<std::byte>> recoverySlicesIn(const MemorySink& sink,
                                                                 std::int64_t sliceSize) {
  std::map<std::uint32_t, std::vector<std::byte>> slices;
  for (const auto& [name, bytes] : sink.files) {
    SetAssembler assembler;
    assembler.add(0, scanPackets(MemorySource(bytes)));
    for (const FoundRecoverySlice& slice : assembler.finish().recoverySlices) {
      const auto at = bytes.begin() + slice.dataOffset;
      slices[slice.exponent] = std::vector<std::byte>(at, at + sliceSize);
    }
  }
  return slices;
}

// Batches read on helper threads while the one before is multiplied, across windows of the
// slice: the slices are still the encoder's, and the files the same as one batch on one thread.
TEST(Par2Writer, BatchesReadSideBySideGiveTheEncodersSlices) {
  const auto data = manyContents();
  constexpr std::int64_t kSlice = 400;
  WriteOptions options;
  options.recoveryCount = 4;
  options.readThreads = 1;
  MemorySink plain;
  const WrittenRecovery written = writeRecoveryFiles("set", inputsOf(data), kSlice, options, plain);
  Encoder expected({0, 1, 2, 3}, 0, kSlice);
  for (const SetFile& file : written.set.files) {
    expected.add(file.firstSlice, 0, data[std::stoul(file.name.substr(1))]);
  }
  const auto slices = recoverySlicesIn(plain, kSlice);
  ASSERT_EQ(slices.size(), 4u);
  for (const auto& [exponent, bytes] : slices) {
    const auto want = expected.recovery(exponent);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin())) << exponent;
  }
  for (unsigned threads : {0u, 3u}) {
    for (std::size_t budget : {std::size_t{64} << 20, std::size_t{30000}, std::size_t{4000}}) {
      MemorySink sink;
      options.readThreads = threads;
      options.memoryBudget = budget;
      writeRecoveryFiles("set", inputsOf(data), kSlice, options, sink);
      EXPECT_EQ(sink.files, plain.files) << threads << " threads, budget " << budget;
    }
  }
}

// Hashes taken as the files were written stand for the writer's own pass over them.
TEST(Par2Writer, HashesTakenAsWrittenGiveTheSameFiles) {
  const auto data = manyContents();
  constexpr std::int64_t kSlice = 200;  // several slices in the longer files
  WriteOptions options;
  options.recoveryCount = 3;
  MemorySink own;
  writeRecoveryFiles("set", inputsOf(data), kSlice, options, own);
  std::vector<SetFile> hashed;
  for (std::size_t f = 0; f < data.size(); ++f) {
    FileHasher hasher(kSlice);
    const std::span<const std::byte> bytes = data[f];
    for (std::size_t at = 0; at < bytes.size(); at += 13) {
      hasher.add(bytes.subspan(at, std::min<std::size_t>(13, bytes.size() - at)));
    }
    hashed.push_back(hasher.finish("f" + std::to_string(f)));
  }
  MemorySink given;
  writeRecoveryFiles("set", inputsOf(data), hashed, kSlice, options, given);
  EXPECT_EQ(given.files, own.files);
  hashed.pop_back();
  MemorySink refused;
  EXPECT_THROW(writeRecoveryFiles("set", inputsOf(data), hashed, kSlice, options, refused),
               Par2Error);
}

// A read that fails in a batch read beside the multiplication, the first, one in the middle or
// the last, ends the writer with that failure once every thread has stopped.
TEST(Par2Writer, AReadFailingBesideTheMultiplicationIsRethrown) {
  const auto data = manyContents();
  constexpr std::int64_t kSlice = 400;
  std::vector<InputFile> inputs = inputsOf(data);
  // The hashes first: the reads that follow are the recovery data's only.
  std::vector<SetFile> hashed;
  for (std::size_t f = 0; f < data.size(); ++f) {
    FileHasher hasher(kSlice);
    hasher.add(data[f]);
    hashed.push_back(hasher.finish(inputs[f].name));
  }
  for (int failing : {1, 70, 150}) {
    std::atomic<int> reads = 0;
    std::vector<InputFile> faulty = inputs;
    for (InputFile& input : faulty) {
      input.read = [&reads, failing, read = input.read](std::int64_t offset,
                                                        std::span<std::byte> out) {
        if (++reads == failing) throw std::runtime_error("read failed");
        read(offset, out);
      };
    }
    WriteOptions options;
    options.recoveryCount = 2;
    options.readThreads = 0;
    options.memoryBudget = 64 * 600;  // batches of 64 slices in windows of 400 bytes
    MemorySink sink;
    EXPECT_THROW(writeRecoveryFiles("set", faulty, hashed, kSlice, options, sink),
                 std::runtime_error)
        << failing;
    EXPECT_GE(reads.load(), failing);
  }
}

}  // namespace
}  // namespace tesselon::recovery

namespace tesselon::recovery {
namespace {

// A bound on the slices a volume holds cuts the scheme's volumes and adds files, the exponents
// running on without a gap, the names padded as par2 create pads them.
TEST(Par2Writer, VolumesKeepToTheMostSlicesAFileMayHold) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      namesOf(planVolumes("x", 5, 0, VolumeScheme::kVariable, 1)),
      (V{"x.vol0+1.par2", "x.vol1+1.par2", "x.vol2+1.par2", "x.vol3+1.par2", "x.vol4+1.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 20, 0, VolumeScheme::kVariable, 4)),
            (V{"x.vol00+1.par2", "x.vol01+2.par2", "x.vol03+4.par2", "x.vol07+4.par2",
               "x.vol11+4.par2", "x.vol15+4.par2", "x.vol19+1.par2"}));
  EXPECT_EQ(namesOf(planVolumes("x", 20, 0, VolumeScheme::kVariable, 1000)),
            namesOf(planVolumes("x", 20, 0, VolumeScheme::kVariable)));
  struct Case {
    std::uint32_t count, files, most;
    VolumeScheme scheme;
  };
  for (const Case& c :
       {Case{100, 0, 3, VolumeScheme::kVariable}, Case{7, 2, 2, VolumeScheme::kUniform},
        Case{65535, 0, 1000, VolumeScheme::kVariable}}) {
    SCOPED_TRACE(c.count);
    std::uint32_t next = 0;
    for (const VolumeFile& v : planVolumes("x", c.count, c.files, c.scheme, c.most)) {
      EXPECT_EQ(v.firstExponent, next);
      EXPECT_GE(v.count, 1u);
      EXPECT_LE(v.count, c.most);
      next += v.count;
    }
    EXPECT_EQ(next, c.count);
  }
}

// Within a limit on each file's bytes, every file the writer makes keeps to it, the recovery
// slices are the same as without the limit, and a limit that not even one slice with the
// description fits is refused before anything is written.
TEST(Par2Writer, EveryRecoveryFileKeepsToTheMostBytesAFileMayHold) {
  const auto data = contents();
  WriteOptions free;
  free.recoveryCount = 7;
  MemorySink unbounded;
  const WrittenRecovery all = writeRecoveryFiles("set", inputsOf(data), 1000, free, unbounded);
  const std::int64_t description = descriptionBytes(all.set, free.creator);
  EXPECT_EQ(static_cast<std::int64_t>(unbounded.files["set.par2"].size()), description);
  std::vector<std::pair<std::string, std::int64_t>> named;
  for (std::size_t f = 0; f < data.size(); ++f) {
    named.emplace_back("f" + std::to_string(f), static_cast<std::int64_t>(data[f].size()));
  }
  EXPECT_EQ(descriptionBytes(named, 1000, free.creator), description) << "before the hashes";

  const std::int64_t oneSlice = kRecoverySliceOverhead + 1000 + description;
  for (std::int64_t limit : {oneSlice, oneSlice + 1, 2 * oneSlice, 3 * oneSlice + 500}) {
    SCOPED_TRACE(limit);
    WriteOptions bounded = free;
    bounded.mostFileBytes = limit;
    MemorySink sink;
    const WrittenRecovery written = writeRecoveryFiles("set", inputsOf(data), 1000, bounded, sink);
    EXPECT_GE(written.volumes.size(), all.volumes.size());
    if (limit < 2 * oneSlice) {
      EXPECT_EQ(written.volumes.size(), 7u) << "one slice a volume";
    }
    std::uint32_t slices = 0;
    for (const auto& [name, bytes] : sink.files) {
      EXPECT_LE(static_cast<std::int64_t>(bytes.size()), limit) << name;
    }
    for (const VolumeFile& v : written.volumes) {
      slices += v.count;
      EXPECT_EQ(static_cast<std::int64_t>(sink.files[v.name].size()),
                v.count * (kRecoverySliceOverhead + 1000) + description);
      // Each slice's packet is the one the unbounded writer made for its exponent.
      for (const VolumeFile& u : all.volumes) {
        if (v.firstExponent < u.firstExponent || v.firstExponent >= u.firstExponent + u.count) {
          continue;
        }
        const std::size_t packet = kRecoverySliceOverhead + 1000;
        const auto& mine = sink.files[v.name];
        const auto& theirs = unbounded.files[u.name];
        EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + packet,
                               theirs.begin() + (v.firstExponent - u.firstExponent) * packet));
      }
    }
    EXPECT_EQ(slices, 7u);
  }
  WriteOptions tight = free;
  tight.mostFileBytes = oneSlice - 1;
  MemorySink none;
  EXPECT_THROW(writeRecoveryFiles("set", inputsOf(data), 1000, tight, none), Par2Error);
  EXPECT_TRUE(none.files.empty());
}

}  // namespace
}  // namespace tesselon::recovery
