// Tests of the check of a set's files on several threads: the same verdicts and the same reads as
// on one, and a reader's failure carried out with no thread left behind.
#include "recovery/par2_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"
#include "tests/support/threads_running.h"

namespace tesselon::recovery {
namespace {

// Larger than one read chunk, so that a slice arrives in several.
constexpr std::int64_t kSlice = 1024 * 1024 + 4 * 1000;

// The pattern repeats only every 251 bytes, since 31 and 251 share no factor, and kSlice is 133
// more than a multiple of 251. Two slices of one file thus begin at different points of the
// pattern, so a slice judged against another's checksum would not match.
std::vector<std::byte> bytesOf(std::size_t size, int seed) {
  std::vector<std::byte> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>((i * 31 + seed) % 251);
  return out;
}

// Files in memory whose reads are recorded, with the thread that made each.
class RecordingFiles final : public RepairFiles {
 public:
  // The equality lets whole lists of reads be compared, so name, offset, size and order must all
  // agree.
  struct Read {
    std::string name;
    std::int64_t offset;
    std::size_t size;
    friend bool operator==(const Read&, const Read&) = default;
  };
  std::map<std::string, std::vector<std::byte>> files;
  std::vector<Read> reads;
  // One entry for each entry of reads. Neither list is locked, which relies on the check reading
  // from one thread alone.
  std::vector<std::thread::id> readers;
  std::function<void(std::size_t)> beforeRead;  // given the read's number

  std::optional<std::int64_t> sizeOf(const std::string& name) override {
    const auto f = files.find(name);
    if (f == files.end()) return std::nullopt;
    return static_cast<std::int64_t>(f->second.size());
  }
  void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) override {
    // Runs before the read is recorded, so a hook that throws leaves reads holding just the reads
    // made before it.
    if (beforeRead) beforeRead(reads.size());
    reads.push_back({name, offset, out.size()});
    readers.push_back(std::this_thread::get_id());
    // The range is not checked here. It stays inside the file because checkSet passes over a slice
    // whose real bytes the file does not fully hold; a missing name makes at() throw.
    std::memcpy(out.data(), files.at(name).data() + offset, out.size());
  }
  void writeRebuilt(const std::string&, std::int64_t, std::span<const std::byte>) override {
    ADD_FAILURE() << "a check writes nothing";
  }
};

// The files of a set with slices of kSlice: names and lengths chosen so that the last slices are
// partial, whole, or alone.
struct SoundSet {
  std::map<std::string, std::vector<std::byte>> files;
  Par2Set set;
};

SoundSet soundSet() {
  SoundSet sound;
  // With kSlice these give 4, 2, 1, 5, 1, 3, 6 and 0 slices, 22 in all. Their 17,910,241 bytes are
  // above the 16 MiB from which a thread count of 0 shares the work, so shortening them could turn
  // that case into a check on one thread.
  const std::vector<std::pair<std::string, std::int64_t>> lengths = {
      {"a.bin", 3 * kSlice + 12345}, {"b.bin", 2 * kSlice}, {"c.bin", 7},
      {"d.bin", 4 * kSlice + 1},     {"e.bin", kSlice - 3}, {"f.bin", 2 * kSlice + 99},
      {"g.bin", 5 * kSlice + 4000},  {"h.bin", 0},
  };
  std::vector<SetFile> hashed;
  int seed = 1;
  for (const auto& [name, length] : lengths) {
    // Each file takes a seed of its own, so files differ in content even where their slices are
    // equally long.
    std::vector<std::byte> bytes = bytesOf(static_cast<std::size_t>(length), seed++);
    FileHasher hasher(kSlice);
    hasher.add(bytes);
    hashed.push_back(hasher.finish(name));
    // Moved only once the hasher has had the bytes.
    sound.files[name] = std::move(bytes);
  }
  sound.set = makeSet(std::move(hashed), kSlice);
  return sound;
}

// The check that `lost` (the lost slices of each file, counted within the file) and `wrongLength`
// (the files whose length differs) make of `set`.
SetCheck expectedCheck(const Par2Set& set, const std::map<std::string, std::vector<int>>& lost,
                       const std::vector<std::string>& wrongLength) {
  SetCheck check;
  // Walks the set's own order, which is the order checkSet reports in, so the result does not hang
  // on the order in which soundSet lists the files.
  for (const SetFile& file : set.files) {
    bool sound = std::find(wrongLength.begin(), wrongLength.end(), file.name) == wrongLength.end();
    if (const auto l = lost.find(file.name); l != lost.end()) {
      // Turns a number within the file into one within the set: slice 2 of a file whose firstSlice
      // is 7 becomes 9.
      for (int s : l->second) check.lostSlices.push_back(file.firstSlice + s);
      // Length and slices count separately: a grown file is unsound with no slice lost, and a
      // flipped byte makes a file unsound at its right length.
      sound = sound && l->second.empty();
    }
    check.fileSound.push_back(sound);
  }
  return check;
}

TEST(Par2Repair, ACheckOnManyThreadsMatchesOneThreadsCheck) {
  struct Case {
    const char* what;
    std::function<void(std::map<std::string, std::vector<std::byte>>&)> damage;
    std::map<std::string, std::vector<int>> lost;
    std::vector<std::string> wrongLength;
  };
  const std::vector<Case> cases = {
      {"sound", [](auto&) {}, {}, {}},
      {"a byte flipped in a middle slice's second chunk",
       [](auto& f) { f["d.bin"][2 * kSlice + 1024 * 1024 + 5] ^= std::byte{0x40}; },
       {{"d.bin", {2}}},
       {}},
      {"bytes flipped in many files",
       [](auto& f) {
         // The flips sit on slice edges: the first byte of slice 0 and the last real byte of slice
         // 3 here, then the first byte of slice 1 and the last of slice 3 in g.bin. An offset
         // wrong by one would blame a neighbour.
         f["a.bin"][0] ^= std::byte{1};
         f["a.bin"][3 * kSlice + 12344] ^= std::byte{1};
         f["c.bin"][6] ^= std::byte{1};
         f["g.bin"][kSlice] ^= std::byte{1};
         f["g.bin"][4 * kSlice - 1] ^= std::byte{1};
       },
       {{"a.bin", {0, 3}}, {"c.bin", {0}}, {"g.bin", {1, 3}}},
       {}},
      {"a file cut inside a slice",
       [](auto& f) { f["g.bin"].resize(2 * kSlice + 10); },
       {{"g.bin", {2, 3, 4, 5}}},
       {"g.bin"}},
      {"a file cut to nothing, another missing",
       [](auto& f) {
         // An empty file has a size and a missing one has none; both lose every slice without a
         // single read.
         f["b.bin"].clear();
         f.erase("f.bin");
       },
       {{"b.bin", {0, 1}}, {"f.bin", {0, 1, 2}}},
       {"b.bin", "f.bin"}},
      {"the lone empty file missing", [](auto& f) { f.erase("h.bin"); }, {}, {"h.bin"}},
      // The padding of a last slice is zeros, whatever follows the file's length.
      {"files grown past their length",
       [](auto& f) {
         // Only the length gives these away, as nothing past file.length is read. The three sevens
         // fill e.bin's slice exactly to kSlice, so a check that read them in place of zero
         // padding would find a mismatch.
         f["a.bin"].resize(f["a.bin"].size() + 100, std::byte{0});
         f["e.bin"].resize(f["e.bin"].size() + 3, std::byte{7});
       },
       {},
       {"a.bin", "e.bin"}},
      {"a last slice changed where its padding would be",
       [](auto& f) {
         // The last slice of d.bin holds one real byte and kSlice - 1 zeros of padding. Setting
         // that byte to zero makes the whole slice zeros, which must still count as lost.
         auto& d = f["d.bin"];
         d.back() = std::byte{0} == d.back() ? std::byte{1} : std::byte{0};
       },
       {{"d.bin", {4}}},
       {}},
  };
  const SoundSet sound = soundSet();
  for (const Case& c : cases) {
    std::map<std::string, std::vector<std::byte>> damaged = sound.files;
    c.damage(damaged);
    const SetCheck expected = expectedCheck(sound.set, c.lost, c.wrongLength);
    RecordingFiles one;
    one.files = damaged;
    // One thread takes the path without hashers, and its reads are the measure for the shared runs
    // below.
    const SetCheck alone = checkSet(sound.set, one, 1);
    EXPECT_EQ(alone.lostSlices, expected.lostSlices) << c.what;
    EXPECT_EQ(alone.fileSound, expected.fileSound) << c.what;
    // The reader is one of the threads, so 2, 3 and 8 ask for 1, 2 and 7 hashers, while 64 is held
    // to 22, one for each slice.
    for (unsigned threads : {0u, 2u, 3u, 8u, 64u}) {
      RecordingFiles many;
      many.files = damaged;
      const SetCheck shared = checkSet(sound.set, many, threads);
      EXPECT_EQ(shared.lostSlices, expected.lostSlices) << c.what << ", " << threads;
      EXPECT_EQ(shared.fileSound, expected.fileSound) << c.what << ", " << threads;
      // The same reads in the same order, every one made by the calling thread.
      EXPECT_EQ(many.reads, one.reads) << c.what << ", " << threads;
      for (const std::thread::id reader : many.readers) {
        ASSERT_EQ(reader, std::this_thread::get_id()) << c.what << ", " << threads;
      }
    }
  }
}

TEST(Par2Repair, AReadFailureMidwayIsThrownWithNothingLeftRunning) {
  const SoundSet sound = soundSet();
  // A type of its own, so that no other runtime_error can pass for the failure thrown here.
  struct ReadFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // A run without failures counts the reads, 39 for these lengths, so the failures below fall on
  // the first, the second, a middle and the last read.
  RecordingFiles counted;
  counted.files = sound.files;
  checkSet(sound.set, counted, 1);
  const std::size_t allReads = counted.reads.size();
  ASSERT_GT(allReads, 20u);
  for (const std::size_t failing : {std::size_t{0}, std::size_t{1}, allReads / 2, allReads - 1}) {
    for (unsigned threads : {2u, 8u}) {
      const std::size_t before = threadsRunning();
      ASSERT_GT(before, 0u) << "the system gives no count of the threads";
      RecordingFiles files;
      files.files = sound.files;
      files.beforeRead = [failing](std::size_t n) {
        if (n == failing) throw ReadFailed("the disk failed");
      };
      EXPECT_THROW(checkSet(sound.set, files, threads), ReadFailed) << failing << ", " << threads;
      // Equal to the failing number only if no read was made after the failure.
      EXPECT_EQ(files.reads.size(), failing);
      // The hashers are joined while the exception leaves checkSet, so the count must already be
      // back when it is caught.
      EXPECT_EQ(threadsRunning(), before) << failing << ", " << threads;
    }
  }
}

TEST(Par2Repair, AFileWithoutSliceChecksumsIsRefusedOnManyThreads) {
  SoundSet sound = soundSet();
  // The refusal comes when the loop reaches this file. Only h.bin has no slices, so at least two
  // of the three files before it have already given the hashers work.
  sound.set.files[3].slicesKnown = false;
  sound.set.files[3].slices.clear();
  const std::size_t before = threadsRunning();
  ASSERT_GT(before, 0u) << "the system gives no count of the threads";
  RecordingFiles files;
  files.files = sound.files;
  EXPECT_THROW(checkSet(sound.set, files, 4), Par2Error);
  EXPECT_EQ(threadsRunning(), before);
}

// A hostile slice size costs no buffer of its size on several threads either.
TEST(Par2Repair, AHugeSliceSizeIsCheckedOnManyThreadsWithoutAHugeBuffer) {
  RecordingFiles files;
  files.files["small.bin"] = bytesOf(10, 1);
  Par2Set set;
  // The slice has 10 real bytes and 2^50 - 10 of padding.
  set.sliceSize = std::int64_t{1} << 50;
  SetFile file;
  file.name = "small.bin";
  file.length = 10;
  // The CRC must not match: it is compared first, and a match would send the whole padding through
  // MD5, which would not end in useful time.
  file.slices = {{md5Of(bytesOf(1, 1)), 12345}};
  set.files = {file};
  set.sliceCount = 1;
  const SetCheck check = checkSet(set, files, 4);
  EXPECT_EQ(check.lostSlices, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(check.fileSound, (std::vector<bool>{false}));
  // One read of 10 bytes shows that the buffer follows the real bytes and not the slice size.
  EXPECT_EQ(files.reads, (std::vector<RecordingFiles::Read>{{"small.bin", 0, 10}}));
}

// Files in memory that take what a repair rebuilds.
class WritableFiles final : public RepairFiles {
 public:
  std::map<std::string, std::vector<std::byte>> files;
  // Kept apart from files, so a rebuild cannot change what it still reads from.
  std::map<std::string, std::vector<std::byte>> written;

  std::optional<std::int64_t> sizeOf(const std::string& name) override {
    const auto f = files.find(name);
    if (f == files.end()) return std::nullopt;
    return static_cast<std::int64_t>(f->second.size());
  }
  void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) override {
    std::memcpy(out.data(), files.at(name).data() + offset, out.size());
  }
  void writeRebuilt(const std::string& name, std::int64_t offset,
                    std::span<const std::byte> bytes) override {
    std::vector<std::byte>& file = written[name];
    const auto end = static_cast<std::size_t>(offset) + bytes.size();
    // Grows the file to the end of each write, so pieces may come in any order.
    if (file.size() < end) file.resize(end);
    std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
  }
};

// A lost file whose name is a Windows device (a recovery file may name anything): on Windows the
// repair refuses it before a byte is written, as opening "CON" there reaches the console; on
// Linux "CON" is a plain file like any other and is rebuilt.
TEST(Par2Repair, ALostFileNamedAsAWindowsDeviceIsRebuiltOnlyWhereItIsAFile) {
  constexpr std::int64_t kSmallSlice = 1000;
  WritableFiles files;
  std::vector<SetFile> hashed;
  for (const auto& [name, length] :
       {std::pair<std::string, std::size_t>{"a.bin", 1000}, {"CON", 700}}) {
    // The seeds are 1000 % 7 = 6 and 700 % 7 = 0, so the two files differ.
    files.files[name] = bytesOf(length, static_cast<int>(length % 7));
    FileHasher hasher(kSmallSlice);
    hasher.add(files.files[name]);
    hashed.push_back(hasher.finish(name));
  }
  ReadSet read;
  read.set = makeSet(std::move(hashed), kSmallSlice);
  Encoder encoder({0}, 0, kSmallSlice);
  // Each file goes in under the slice number the set gave it, which need not follow the order of
  // the loop above.
  for (const SetFile& f : read.set.files) encoder.add(f.firstSlice, 0, files.files[f.name]);
  const std::span<const std::byte> sum = encoder.recovery(0);
  const std::vector<std::byte> recoveryBytes(sum.begin(), sum.end());
  // Exponent, source and data offset are all 0: the decoder reads this slice from the start of
  // sources[0].
  read.recoverySlices.push_back({0, 0, 0});
  const MemorySource source(recoveryBytes);
  const ByteSource* const sources[] = {&source};

  const std::vector<std::byte> lost = files.files.at("CON");
  files.files.erase("CON");
  const SetCheck check = checkSet(read.set, files, 1);
  // One lost slice is just what the single recovery slice can cover; with more, the repair would
  // refuse for another reason than the name.
  ASSERT_EQ(check.lostSlices.size(), 1u);
#ifdef _WIN32
  // Caught by hand, since the message must also name the file.
  try {
    repairSet(read, check, sources, files, 1);
    ADD_FAILURE() << "a file named CON was rebuilt on Windows";
  } catch (const Par2Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"CON\""), std::string::npos) << e.what();
  }
  // Names are checked before any slice is copied or decoded, so not even an empty entry may
  // appear.
  EXPECT_TRUE(files.written.empty());
#else
  // The sound a.bin is neither listed nor written.
  EXPECT_EQ(repairSet(read, check, sources, files, 1), (std::vector<std::string>{"CON"}));
  // The decoded slice is 1000 bytes long, but writeMissing cuts it at the file's length, so the
  // comparison also proves that the 300 bytes of padding stay out.
  EXPECT_EQ(files.written["CON"], lost);
#endif
}

}  // namespace
}  // namespace tesselon::recovery
