// Tests of the set: hashing, ordering and IDs, names from outside, and the reading back of a set
// from packets, with what it leaves out and what it refuses.
#include "recovery/par2_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "recovery/par2_error.h"
#include "recovery/par2_repair.h"

namespace tesselon::recovery {
namespace {

std::vector<std::byte> bytesOf(std::size_t size, int seed) {
  std::vector<std::byte> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>(i * 31 + seed);
  return out;
}

SetFile hashed(const std::string& name, std::span<const std::byte> bytes, std::int64_t slice,
               std::size_t chunk) {
  FileHasher hasher(slice);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    hasher.add(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
  }
  return hasher.finish(name);
}

TEST(Par2Set, HashesDoNotDependOnHowTheBytesArrive) {
  const std::vector<std::byte> data = bytesOf(40000, 3);
  const SetFile whole = hashed("a.bin", data, 12000, data.size());
  for (std::size_t chunk : {1, 7, 4096, 12000, 16385}) {
    EXPECT_EQ(hashed("a.bin", data, 12000, chunk), whole) << chunk;
  }
  EXPECT_EQ(whole.length, 40000);
  EXPECT_EQ(whole.fullHash, md5Of(data));
  EXPECT_EQ(whole.hash16k, md5Of(std::span(data).first(16384)));
  EXPECT_EQ(whole.fileId, fileIdOf(whole.hash16k, 40000, "a.bin"));
  ASSERT_EQ(whole.slices.size(), 4u);
  // The last slice is hashed padded with zeros to the slice size.
  std::vector<std::byte> last(data.begin() + 36000, data.end());
  last.resize(12000);
  EXPECT_EQ(whole.slices[3].md5, md5Of(last));
  EXPECT_EQ(whole.slices[3].crc32, crc32Update(0, last));
}

// The first slice's MD5 is taken from the file's own hasher: every slice, the first above all,
// must still be the MD5 and CRC of its own bytes padded with zeros, whether the file ends
// before, at or after the first slice's end, and however the chunks straddle it.
TEST(Par2Set, EverySliceHashIsThatOfItsOwnPaddedBytes) {
  constexpr std::int64_t kSlice = 1000;
  for (std::size_t length : {1, 999, 1000, 1001, 1999, 2000, 2003, 17000}) {
    const std::vector<std::byte> data = bytesOf(length, 11);
    for (std::size_t chunk : {1, 3, 999, 1000, 1001, 4096, 20000}) {
      const SetFile file = hashed("b.bin", data, kSlice, chunk);
      const std::string where =
          "length " + std::to_string(length) + ", chunk " + std::to_string(chunk);
      EXPECT_EQ(file.fullHash, md5Of(data)) << where;
      const std::size_t slices = (length + kSlice - 1) / kSlice;
      ASSERT_EQ(file.slices.size(), slices) << where;
      for (std::size_t n = 0; n < slices; ++n) {
        std::vector<std::byte> slice(
            data.begin() + static_cast<std::ptrdiff_t>(n * kSlice),
            data.begin() + static_cast<std::ptrdiff_t>(std::min(length, (n + 1) * kSlice)));
        slice.resize(kSlice);
        EXPECT_EQ(file.slices[n].md5, md5Of(slice)) << where << ", slice " << n;
        EXPECT_EQ(file.slices[n].crc32, crc32Update(0, slice)) << where << ", slice " << n;
      }
    }
  }
}

TEST(Par2Set, ZeroPaddingOfTheCrcMatchesZerosFedToIt) {
  const std::vector<std::byte> data = bytesOf(1000, 5);
  for (std::int64_t zeros : {0, 1, 2, 3, 7, 64, 1000, 65536, 200001}) {
    std::vector<std::byte> padded = data;
    padded.resize(data.size() + static_cast<std::size_t>(zeros));
    EXPECT_EQ(crc32Zeros(crc32Update(0, data), zeros), crc32Update(0, padded)) << zeros;
  }
  EXPECT_EQ(crc32Zeros(0, 5), crc32Update(0, std::vector<std::byte>(5)));
}

TEST(Par2Set, FilesAreOrderedByFileIdAsLittleEndianNumbers) {
  std::vector<SetFile> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(hashed("f" + std::to_string(i), bytesOf(100 + i, i), 64, 50));
  }
  const Par2Set set = makeSet(files, 64);
  ASSERT_EQ(set.files.size(), 8u);
  std::int64_t next = 0;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (i > 0) {
      // The last byte weighs most.
      const auto& a = set.files[i - 1].fileId.bytes;
      const auto& b = set.files[i].fileId.bytes;
      EXPECT_TRUE(std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend()));
    }
    EXPECT_EQ(set.files[i].firstSlice, next);
    next += 2;
  }
  EXPECT_EQ(set.sliceCount, 16);
  EXPECT_EQ(set.setId, md5Of(mainBody(set.mainPacket())));
}

TEST(Par2Set, MakeSetRefusesWhatTheFormatCannotHold) {
  const SetFile a = hashed("a", bytesOf(10, 1), 4, 10);
  EXPECT_THROW(makeSet({a, a}, 4), Par2Error);  // one file ID twice
  EXPECT_THROW(makeSet({a}, 0), Par2Error);
  EXPECT_THROW(makeSet({a}, 6), Par2Error);
  SetFile big = a;
  big.length = 4 * 32768 + 1;
  EXPECT_THROW(makeSet({big}, 4), Par2Error);
  big.length = 4 * 32768;
  EXPECT_EQ(makeSet({big}, 4).sliceCount, 32768);
}

TEST(Par2Set, NamesFromOutsideAreCheckedBeforeAnyWrite) {
  const std::pair<std::string, bool> cases[] = {
      {"file_0001.tsl", true}, {"日本語.txt", true}, {"a b", true},
      {".hidden", true},       {"", false},          {".", false},
      {"..", false},           {"../x", false},      {"a/b", false},
      {"a\\b", false},         {"C:x", false},       {"c:", false},
      {"a\nb", false},         {"tab\t", false},     {std::string("a\0b", 3), false},
      {"\x7f", false},         {"\xff\xfe", false},  {"\xc0\xaf", false},  // overlong "/"
      {"\xed\xa0\x80", false},                                             // a surrogate
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(!unsafeNameReason(name).has_value(), safe) << name;
  }
}

// A name that Windows cannot hold as a file is refused there before anything opens it (CON would
// reach the console device, "a:b" a stream of "a"); Linux holds each of them as a plain file.
TEST(Par2Set, NamesThatOnlyWindowsRefusesAreRefusedOnWindows) {
#ifdef _WIN32
  constexpr bool kRefused = true;
#else
  constexpr bool kRefused = false;
#endif
  for (const char* name :
       {"CON", "con", "CON.par2", "nul.txt", "COM1", "lpt9.tsl", "AUX .txt", "prn", "ab:c", "name.",
        "name ", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b"}) {
    const std::optional<std::string> reason = unsafeNameReason(name);
    EXPECT_EQ(reason.has_value(), kRefused) << name;
    if (reason) {
      EXPECT_NE(reason->find(name), std::string::npos) << *reason;
    }
  }
  // Names Windows takes stay names everywhere.
  for (const char* name : {"CONSOLE", "con1", "COM0x", "nul_0001.tsl", "a.b", "日本語.tsl"}) {
    EXPECT_FALSE(unsafeNameReason(name).has_value()) << name;
  }
}

// Packets of one set as a reader finds them in one file.
struct Packets {
  Par2Set set;
  std::vector<ScannedPacket> packets;

  void add(PacketBody body, std::optional<Md5Hash> setId = std::nullopt) {
    packets.push_back({0, 0, setId.value_or(set.setId), std::move(body)});
  }
  ReadSet read() const {
    SetAssembler assembler;
    assembler.add(0, {packets, 0, {}});
    return assembler.finish();
  }
};

Packets soundPackets() {
  Packets p;
  p.set = makeSet(
      {hashed("one.bin", bytesOf(100, 1), 40, 100), hashed("two.bin", bytesOf(30, 2), 40, 100)},
      40);
  p.add(p.set.mainPacket());
  for (const SetFile& f : p.set.files) {
    p.add(FileDescriptionPacket{f.fileId, f.fullHash, f.hash16k,
                                static_cast<std::uint64_t>(f.length), f.name});
    p.add(SliceChecksumPacket{f.fileId, f.slices});
  }
  return p;
}

TEST(Par2Set, ReadsBackTheSetItsPacketsDescribe) {
  Packets p = soundPackets();
  p.add(RecoverySliceRef{7, 1000, 40});
  p.add(RecoverySliceRef{3, 2000, 40});
  p.add(RecoverySliceRef{7, 3000, 40});  // a copy: the first serves
  const ReadSet read = p.read();
  EXPECT_EQ(read.set, p.set);
  ASSERT_EQ(read.recoverySlices.size(), 2u);
  EXPECT_EQ(read.recoverySlices[0], (FoundRecoverySlice{3, 0, 2000}));
  EXPECT_EQ(read.recoverySlices[1], (FoundRecoverySlice{7, 0, 1000}));
}

TEST(Par2Set, UselessPacketsAreLeftOutWithANote) {
  Packets p = soundPackets();
  const Md5Hash other = md5Of(bytesOf(3, 3));
  p.add(RecoverySliceRef{1, 0, 44});      // not the slice size
  p.add(RecoverySliceRef{65535, 0, 40});  // beyond the exponents
  p.add(RecoverySliceRef{2, 0, 40}, other);
  const ReadSet read = p.read();
  EXPECT_TRUE(read.recoverySlices.empty());
  EXPECT_EQ(read.notes.size(), 3u);
  EXPECT_EQ(read.set, p.set);

  // Slice checksums of the wrong count: the file reads as one whose slices are unknown.
  Packets q = soundPackets();
  q.packets[2] = {0, 0, q.set.setId, SliceChecksumPacket{q.set.files[0].fileId, {}}};
  const ReadSet partial = q.read();
  EXPECT_FALSE(partial.set.files[0].slicesKnown);
  EXPECT_EQ(partial.notes.size(), 1u);
}

TEST(Par2Set, ContradictionsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Packets&);
  };
  const Case cases[] = {
      {"no Main", [](Packets& p) { p.packets.erase(p.packets.begin()); }},
      {"a description missing", [](Packets& p) { p.packets.erase(p.packets.begin() + 1); }},
      {"a description not matching its ID",
       [](Packets& p) { std::get<FileDescriptionPacket>(p.packets[1].body).name = "other"; }},
      {"two different descriptions",
       [](Packets& p) {
         auto d = std::get<FileDescriptionPacket>(p.packets[1].body);
         d.fullHash = md5Of(bytesOf(1, 9));
         p.add(d);
       }},
      {"a file ID listed twice",
       [](Packets& p) {
         MainPacket m = p.set.mainPacket();
         m.otherFileIds.push_back(m.recoveryFileIds[0]);
         p.packets[0] = {0, 0, recoverySetIdOf(m), m};
         for (auto& packet : p.packets) packet.setId = recoverySetIdOf(m);
       }},
      {"two sets",
       [](Packets& p) {
         MainPacket m = p.set.mainPacket();
         m.sliceSize = 80;
         p.add(m, recoverySetIdOf(m));
       }},
  };
  for (const Case& c : cases) {
    Packets p = soundPackets();
    c.change(p);
    EXPECT_THROW(p.read(), Par2Error) << c.what;
  }
}

// Files held in memory for checkSet and repairSet.
class MemoryFiles final : public RepairFiles {
 public:
  std::map<std::string, std::vector<std::byte>> files, rebuilt;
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
    auto& file = rebuilt[name];
    file.resize(std::max<std::size_t>(file.size(), offset + bytes.size()));
    std::memcpy(file.data() + offset, bytes.data(), bytes.size());
  }
};

// A set whose slice size is far beyond its files: checking them neither allocates nor hashes the
// padding of a slice whose CRC already differs.
TEST(Par2Set, AHugeSliceSizeIsCheckedWithoutAHugeBuffer) {
  MemoryFiles files;
  files.files["small.bin"] = bytesOf(10, 1);
  Par2Set set;
  set.sliceSize = std::int64_t{1} << 50;
  SetFile file;
  file.name = "small.bin";
  file.length = 10;
  file.slices = {{md5Of(bytesOf(1, 1)), 12345}};
  set.files = {file};
  set.sliceCount = 1;
  const SetCheck check = checkSet(set, files);
  EXPECT_EQ(check.lostSlices, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(check.fileSound, (std::vector<bool>{false}));
}

TEST(Par2Set, AnUnsafeNameIsNeverWritten) {
  MemoryFiles files;
  files.files["../escape"] = bytesOf(40, 1);
  files.files["fine.bin"] = bytesOf(40, 2);
  ReadSet read;
  read.set = makeSet({hashed("../escape", files.files["../escape"], 40, 40),
                      hashed("fine.bin", files.files["fine.bin"], 40, 40)},
                     40);
  read.recoverySlices = {{0, 0, 0}};
  files.files.erase("../escape");
  const SetCheck check = checkSet(read.set, files);
  EXPECT_EQ(check.lostSlices.size(), 1u);
  EXPECT_THROW(repairSet(read, check, {}, files), Par2Error);
  EXPECT_TRUE(files.rebuilt.empty());
}

}  // namespace
}  // namespace tesselon::recovery
