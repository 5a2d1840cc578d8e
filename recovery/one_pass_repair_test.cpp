// Tests of the repair made inside the caller's pass: the lost files come out byte for byte as
// they were, whatever order and threads the sound bytes arrive in, and only once every sound file
// is in whole; a loss that does not suit it is told apart before anything is held.
#include "recovery/one_pass_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "recovery/par2_error.h"

namespace tesselon::recovery {
namespace {

constexpr std::int64_t kSlice = 3 * 1024 * 1024 + 8;  // several chunks of the finish
constexpr std::uint32_t kRecoverySlices = 3;

std::vector<std::byte> bytesOf(std::size_t size, int seed) {
  std::vector<std::byte> out(size);
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  for (std::byte& b : out) b = static_cast<std::byte>(random());
  return out;
}

// Files of one slice each (full, one short, odd, tiny), the set, and kRecoverySlices recovery
// slices made by the encoder, held in one source.
struct OneSliceSet {
  std::map<std::string, std::vector<std::byte>> files;
  ReadSet read;
  std::vector<std::byte> recovery;
  std::unique_ptr<MemorySource> source;

  OneSliceSet() {
    const std::vector<std::pair<std::string, std::int64_t>> lengths = {
        {"file_0001.tsl", kSlice},
        {"file_0002.tsl", kSlice - 4},
        {"file_0003.tsl", 1234567},
        {"data.bin.sha256", 333}};
    std::vector<SetFile> hashed;
    int seed = 5;
    for (const auto& [name, length] : lengths) {
      files[name] = bytesOf(static_cast<std::size_t>(length), seed++);
      FileHasher hasher(kSlice);
      hasher.add(files[name]);
      hashed.push_back(hasher.finish(name));
    }
    read.set = makeSet(std::move(hashed), kSlice);
    std::vector<std::uint32_t> exponents;
    for (std::uint32_t e = 0; e < kRecoverySlices; ++e) exponents.push_back(e);
    Encoder encoder(exponents, 0, kSlice);
    for (const SetFile& f : read.set.files) encoder.add(f.firstSlice, 0, files[f.name]);
    for (std::uint32_t e = 0; e < kRecoverySlices; ++e) {
      const std::span<const std::byte> slice = encoder.recovery(e);
      read.recoverySlices.push_back({e, 0, static_cast<std::int64_t>(recovery.size())});
      recovery.insert(recovery.end(), slice.begin(), slice.end());
    }
    source = std::make_unique<MemorySource>(recovery);
  }

  std::size_t indexOf(const std::string& name) const {
    for (std::size_t f = 0; f < read.set.files.size(); ++f) {
      if (read.set.files[f].name == name) return f;
    }
    ADD_FAILURE() << name;
    return 0;
  }

  SetCheck lose(const std::vector<std::string>& names) const {
    SetCheck check;
    for (const SetFile& f : read.set.files) {
      const bool lost = std::find(names.begin(), names.end(), f.name) != names.end();
      check.fileSound.push_back(!lost);
      if (lost) check.lostSlices.push_back(f.firstSlice);
    }
    return check;
  }
};

// The sound files added in chunks of odd sizes, shuffled, on four threads at once.
void addShuffled(OneSliceSet& s, OnePassRepair& repair, const SetCheck& check, int seed) {
  struct Chunk {
    std::size_t file;
    std::int64_t offset;
    std::size_t size;
  };
  std::vector<Chunk> chunks;
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  for (std::size_t f = 0; f < s.read.set.files.size(); ++f) {
    if (!check.fileSound[f]) continue;
    const std::int64_t length = s.read.set.files[f].length;
    for (std::int64_t at = 0; at < length;) {
      const auto size = static_cast<std::size_t>(
          std::min<std::int64_t>(length - at, 1 + static_cast<std::int64_t>(random() % 300001)));
      chunks.push_back({f, at, size});
      at += static_cast<std::int64_t>(size);
    }
  }
  std::shuffle(chunks.begin(), chunks.end(), random);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = t; k < chunks.size(); k += 4) {
        const std::vector<std::byte>& bytes = s.files[s.read.set.files[chunks[k].file].name];
        repair.add(
            chunks[k].file, chunks[k].offset,
            std::span(bytes).subspan(static_cast<std::size_t>(chunks[k].offset), chunks[k].size));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(OnePassRepair, RebuildsTheLostFilesFromTheSoundBytesHeardOnce) {
  const std::vector<std::vector<std::string>> losses = {
      {"file_0002.tsl"},
      {"file_0001.tsl", "file_0003.tsl"},
      {"file_0001.tsl", "file_0002.tsl", "data.bin.sha256"},
  };
  int seed = 1;
  for (const std::vector<std::string>& lost : losses) {
    SCOPED_TRACE(lost.front() + " and " + std::to_string(lost.size() - 1) + " more");
    OneSliceSet s;
    const SetCheck check = s.lose(lost);
    ASSERT_TRUE(OnePassRepair::suits(s.read, check, std::int64_t{64} << 20));
    OnePassRepair repair(s.read, check);
    addShuffled(s, repair, check, seed++);
    // What a lost file's bytes are added as changes nothing: they are no share of the sums.
    repair.add(s.indexOf(lost.front()), 0, s.files["file_0003.tsl"]);
    std::map<std::size_t, std::vector<std::byte>> rebuilt;
    const ByteSource* sources[] = {s.source.get()};
    repair.finish(sources, [&](std::size_t f, std::int64_t at, std::span<const std::byte> bytes) {
      ASSERT_EQ(at, static_cast<std::int64_t>(rebuilt[f].size())) << "front to back";
      rebuilt[f].insert(rebuilt[f].end(), bytes.begin(), bytes.end());
    });
    ASSERT_EQ(rebuilt.size(), lost.size());
    for (const std::string& name : lost) {
      EXPECT_TRUE(rebuilt[s.indexOf(name)] == s.files[name]) << name;
    }
  }
}

TEST(OnePassRepair, RefusesToFinishBeforeEverySoundFileIsInWhole) {
  OneSliceSet s;
  const SetCheck check = s.lose({"file_0002.tsl"});
  for (const std::int64_t missing : {std::int64_t{1}, std::int64_t{333}, std::int64_t{-1}}) {
    SCOPED_TRACE(missing);
    OnePassRepair repair(s.read, check);
    for (std::size_t f = 0; f < s.read.set.files.size(); ++f) {
      if (!check.fileSound[f]) continue;
      std::span<const std::byte> bytes = s.files[s.read.set.files[f].name];
      // The checksum file short by `missing` bytes, or one byte too long.
      if (s.read.set.files[f].name == "data.bin.sha256") {
        if (missing > 0) bytes = bytes.first(bytes.size() - static_cast<std::size_t>(missing));
        if (missing < 0) {
          repair.add(f, static_cast<std::int64_t>(bytes.size()), bytes.first(1));
        }
      }
      repair.add(f, 0, bytes);
    }
    bool took = false;
    const ByteSource* sources[] = {s.source.get()};
    EXPECT_THROW(repair.finish(sources, [&](std::size_t, std::int64_t,
                                            std::span<const std::byte>) { took = true; }),
                 Par2Error);
    EXPECT_FALSE(took) << "nothing comes out of sums that lack a share";
  }
}

TEST(OnePassRepair, TellsTheLossesItCannotTake) {
  OneSliceSet s;
  struct Case {
    const char* name;
    SetCheck check;
    std::int64_t memory;
    bool suits;
  };
  SetCheck twoSlices = s.lose({"file_0001.tsl"});
  twoSlices.lostSlices.push_back(twoSlices.lostSlices.front() + 1);  // a file of two slices
  const Case cases[] = {
      {"one lost", s.lose({"file_0001.tsl"}), kSlice, true},
      {"sums beyond the memory", s.lose({"file_0001.tsl", "file_0002.tsl"}), 2 * kSlice - 1, false},
      {"beyond the recovery slices",
       s.lose({"file_0001.tsl", "file_0002.tsl", "file_0003.tsl", "data.bin.sha256"}),
       std::int64_t{1} << 30, false},
      {"nothing lost", s.lose({}), std::int64_t{1} << 30, false},
      {"lost slices that are not the files'", twoSlices, std::int64_t{1} << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OnePassRepair::suits(s.read, c.check, c.memory), c.suits);
    // The memory is the caller's to allow; the rest the repair itself refuses.
    if (!c.suits && c.memory >= std::int64_t{1} << 30) {
      EXPECT_THROW(OnePassRepair(s.read, c.check), Par2Error);
    }
  }
}

}  // namespace
}  // namespace tesselon::recovery
