// Tests of the packet encoding and the scanner: every type written and read back, garbage and
// broken packets skipped with a reason, recovery data located without being read.
#include "recovery/par2_packets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recovery/par2_error.h"

namespace tesselon::recovery {
namespace {

std::vector<std::byte> bytesOf(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

Md5Hash hashOf(std::string_view text) { return md5Of(bytesOf(text)); }

void append(std::vector<std::byte>& out, std::span<const std::byte> more) {
  out.insert(out.end(), more.begin(), more.end());
}

void putLe64(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

const Md5Hash kSet = hashOf("set");

TEST(Par2Packets, EveryTypeReadsBackAsWritten) {
  const MainPacket main{1024, {hashOf("a"), hashOf("b")}, {hashOf("c")}};
  const FileDescriptionPacket file{hashOf("id"), hashOf("full"), hashOf("16k"), 5000,
                                   "日本語 name.bin"};
  const SliceChecksumPacket ifsc{hashOf("id"), {{hashOf("s0"), 0x12345678}, {hashOf("s1"), 7}}};
  const CreatorPacket creator{"Created by Tesselon"};
  std::vector<std::byte> bytes;
  append(bytes, encodePacket(kSet, PacketType::kMain, mainBody(main)));
  append(bytes, encodePacket(kSet, PacketType::kFileDescription, fileDescriptionBody(file)));
  append(bytes, encodePacket(kSet, PacketType::kSliceChecksums, sliceChecksumsBody(ifsc)));
  append(bytes, encodePacket(kSet, PacketType::kCreator, creatorBody(creator)));
  ASSERT_EQ(bytes.size() % 4, 0u);

  const ScanResult scan = scanPackets(MemorySource(bytes));
  EXPECT_TRUE(scan.refusals.empty());
  ASSERT_EQ(scan.packets.size(), 4u);
  for (const ScannedPacket& p : scan.packets) EXPECT_EQ(p.setId, kSet);
  EXPECT_EQ(std::get<MainPacket>(scan.packets[0].body), main);
  EXPECT_EQ(std::get<FileDescriptionPacket>(scan.packets[1].body), file);
  EXPECT_EQ(std::get<SliceChecksumPacket>(scan.packets[2].body), ifsc);
  EXPECT_EQ(std::get<CreatorPacket>(scan.packets[3].body), creator);
  EXPECT_EQ(scan.packets[1].offset, static_cast<std::int64_t>(scan.packets[0].length));
}

TEST(Par2Packets, HeaderFieldsAreWhereTheFormatPutsThem) {
  const std::vector<std::byte> packet =
      encodePacket(kSet, PacketType::kCreator, creatorBody({"abcde"}));
  ASSERT_EQ(packet.size(), 64u + 8u);  // "abcde" padded to 8
  EXPECT_EQ(std::memcmp(packet.data(), "PAR2\0PKT", 8), 0);
  EXPECT_EQ(static_cast<int>(packet[8]), 72);
  EXPECT_EQ(std::memcmp(packet.data() + 32, kSet.bytes.data(), 16), 0);
  EXPECT_EQ(std::memcmp(packet.data() + 48, "PAR 2.0\0Creator\0", 16), 0);
  // The packet's MD5 covers everything from the recovery set ID on.
  const Md5Hash hash = md5Of(std::span(packet).subspan(32));
  EXPECT_EQ(std::memcmp(packet.data() + 16, hash.bytes.data(), 16), 0);
  EXPECT_EQ(std::memcmp(packet.data() + 64, "abcde\0\0\0", 8), 0);
}

TEST(Par2Packets, RecoverySliceDataIsLocatedNotRead) {
  std::vector<std::byte> data(4000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i * 7);
  RecoverySliceHeaderBuilder builder(kSet, 42);
  builder.add(std::span(data).first(1000));
  builder.add(std::span(data).subspan(1000));
  std::vector<std::byte> bytes = bytesOf("leading garbage!");
  const auto header = builder.header();
  append(bytes, header);
  append(bytes, data);
  // The header built while streaming is the one encodePacket gives for the whole body.
  std::vector<std::byte> body = {std::byte{42}, std::byte{0}, std::byte{0}, std::byte{0}};
  append(body, data);
  const std::vector<std::byte> whole = encodePacket(kSet, PacketType::kRecoverySlice, body);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), whole.begin()));

  const ScanResult scan = scanPackets(MemorySource(bytes));
  ASSERT_EQ(scan.packets.size(), 1u);
  const auto& slice = std::get<RecoverySliceRef>(scan.packets[0].body);
  EXPECT_EQ(slice.exponent, 42u);
  EXPECT_EQ(slice.dataOffset, 16 + 68);
  EXPECT_EQ(slice.dataLength, 4000);
}

// Damage of one kind applied to the second of three packets: the other two are still found, the
// damaged one is refused with a reason (or, for an unknown type, counted and skipped).
struct Damage {
  const char* name;
  void (*apply)(std::vector<std::byte>& bytes, std::size_t at);
  bool refused;
};

const Damage kDamages[] = {
    {"flipped_body_byte", [](auto& b, std::size_t at) { b[at + 70] ^= std::byte{1}; }, true},
    {"flipped_set_id", [](auto& b, std::size_t at) { b[at + 33] ^= std::byte{1}; }, true},
    {"length_not_multiple_of_4", [](auto& b, std::size_t at) { putLe64(b, at + 8, 74); }, true},
    {"length_below_header", [](auto& b, std::size_t at) { putLe64(b, at + 8, 60); }, true},
    {"length_zero", [](auto& b, std::size_t at) { putLe64(b, at + 8, 0); }, true},
    {"length_past_end", [](auto& b, std::size_t at) { putLe64(b, at + 8, 1u << 20); }, true},
    {"length_huge", [](auto& b, std::size_t at) { putLe64(b, at + 8, ~std::uint64_t{3}); }, true},
    {"unknown_type",
     [](auto& b, std::size_t at) {
       std::memcpy(b.data() + at + 48, "PAR 2.0\0Future\0\0", 16);
       const Md5Hash h = md5Of(std::span(b).subspan(at + 32, 72 - 32));
       std::memcpy(b.data() + at + 16, h.bytes.data(), 16);
     },
     false},
};

class Par2PacketDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(Par2PacketDamage, OthersAreStillFound) {
  const std::vector<std::byte> one = encodePacket(kSet, PacketType::kCreator, creatorBody({"one"}));
  const std::vector<std::byte> two =
      encodePacket(kSet, PacketType::kCreator, creatorBody({"second"}));
  const std::vector<std::byte> three =
      encodePacket(kSet, PacketType::kCreator, creatorBody({"three"}));
  ASSERT_EQ(two.size(), 72u);
  std::vector<std::byte> bytes = one;
  append(bytes, bytesOf("xyz"));  // packets need not be aligned in the file
  const std::size_t at = bytes.size();
  append(bytes, two);
  append(bytes, three);
  GetParam().apply(bytes, at);
  const ScanResult scan = scanPackets(MemorySource(bytes));
  ASSERT_EQ(scan.packets.size(), 2u);
  EXPECT_EQ(std::get<CreatorPacket>(scan.packets[0].body).client, "one");
  EXPECT_EQ(std::get<CreatorPacket>(scan.packets[1].body).client, "three");
  EXPECT_EQ(scan.refusals.size(), GetParam().refused ? 1u : 0u);
  EXPECT_EQ(scan.unknownPackets, GetParam().refused ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(All, Par2PacketDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Bodies that a sound MD5 seals but whose fields are malformed: the packet is refused, and the
// scan goes on after it.
TEST(Par2Packets, MalformedBodiesAreRefusedWithAReason) {
  struct Case {
    PacketType type;
    std::vector<std::byte> body;
  };
  std::vector<Case> cases;
  MainPacket main{0, {hashOf("a")}, {}};
  cases.push_back({PacketType::kMain, mainBody(main)});  // slice size zero
  main.sliceSize = 6;
  cases.push_back({PacketType::kMain, mainBody(main)});  // not a multiple of 4
  main.sliceSize = 8;
  std::vector<std::byte> counted = mainBody(main);
  counted[8] = std::byte{2};  // counts two recovery-set IDs, lists one
  cases.push_back({PacketType::kMain, counted});
  cases.push_back({PacketType::kMain, std::vector<std::byte>(8)});
  cases.push_back({PacketType::kFileDescription, std::vector<std::byte>(52)});
  cases.push_back({PacketType::kSliceChecksums, std::vector<std::byte>(24)});
  for (const Case& c : cases) {
    std::vector<std::byte> bytes = encodePacket(kSet, c.type, c.body);
    append(bytes, encodePacket(kSet, PacketType::kCreator, creatorBody({"after"})));
    const ScanResult scan = scanPackets(MemorySource(bytes));
    ASSERT_EQ(scan.packets.size(), 1u);
    EXPECT_EQ(std::get<CreatorPacket>(scan.packets[0].body).client, "after");
    ASSERT_EQ(scan.refusals.size(), 1u);
    EXPECT_NE(scan.refusals[0].find("at byte 0"), std::string::npos) << scan.refusals[0];
  }
}

// Thousands of broken headers, each claiming the rest of the file: the scan's work stays linear,
// and the sound packets at the end are still found.
TEST(Par2Packets, BrokenHeadersClaimingTheRestOfTheFileDoNotStallTheScan) {
  const std::vector<std::byte> sound =
      encodePacket(kSet, PacketType::kCreator, creatorBody({"still found"}));
  const std::size_t fakes = 30000;
  std::vector<std::byte> bytes;
  for (std::size_t i = 0; i < fakes; ++i) {
    std::vector<std::byte> header =
        encodePacket(kSet, PacketType::kMain, std::vector<std::byte>(0));
    std::memcpy(header.data() + 48, "PAR 2.0\0Unknown", 16);
    putLe64(header, 8, (fakes - i) * 64 + sound.size());
    append(bytes, header);
  }
  append(bytes, sound);
  const ScanResult scan = scanPackets(MemorySource(bytes));
  ASSERT_EQ(scan.packets.size(), 1u);
  EXPECT_EQ(std::get<CreatorPacket>(scan.packets[0].body).client, "still found");
  EXPECT_EQ(scan.refusals.size(), fakes);
  // The guard, not luck, kept it short: most of the long claims went unchecked.
  const auto unchecked =
      std::count_if(scan.refusals.begin(), scan.refusals.end(),
                    [](const auto& r) { return r.find("not checked") != std::string::npos; });
  EXPECT_GT(unchecked, static_cast<std::ptrdiff_t>(fakes / 2));
}

TEST(Par2Packets, TruncatedAndTinyInputsGiveNoPacket) {
  const std::vector<std::byte> packet =
      encodePacket(kSet, PacketType::kCreator, creatorBody({"cut short"}));
  for (std::size_t size : {0, 1, 8, 63, 64, 70}) {
    const ScanResult scan = scanPackets(MemorySource(std::span(packet).first(size)));
    EXPECT_TRUE(scan.packets.empty()) << size;
  }
}

}  // namespace
}  // namespace tesselon::recovery
