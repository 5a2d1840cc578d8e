// Fuzz target: the PAR2 packet scanner and the set reader. Every packet the scanner accepts lies
// within the input and, written again, scans as the same packet; the set reader and the repair
// either refuse with Par2Error or write only under safe names and within each file's length.
#include <cstdint>
#include <cstring>
#include <map>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "recovery/par2_error.h"
#include "recovery/par2_packets.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"

using namespace tesselon;
using namespace tesselon::recovery;

namespace {

PacketType typeOf(const PacketBody& body) {
  return std::visit(
      [](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, MainPacket>) return PacketType::kMain;
        if constexpr (std::is_same_v<T, FileDescriptionPacket>) return PacketType::kFileDescription;
        if constexpr (std::is_same_v<T, SliceChecksumPacket>) return PacketType::kSliceChecksums;
        if constexpr (std::is_same_v<T, RecoverySliceRef>) return PacketType::kRecoverySlice;
        return PacketType::kCreator;
      },
      body);
}

// The packet `packet` written again from its parsed body (a recovery slice with its data, taken
// from the input).
std::vector<std::byte> rewritten(const ScannedPacket& packet, std::span<const std::byte> input) {
  std::vector<std::byte> body;
  if (const auto* m = std::get_if<MainPacket>(&packet.body)) body = mainBody(*m);
  if (const auto* d = std::get_if<FileDescriptionPacket>(&packet.body)) {
    body = fileDescriptionBody(*d);
  }
  if (const auto* c = std::get_if<SliceChecksumPacket>(&packet.body)) body = sliceChecksumsBody(*c);
  if (const auto* c = std::get_if<CreatorPacket>(&packet.body)) body = creatorBody(*c);
  if (const auto* r = std::get_if<RecoverySliceRef>(&packet.body)) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::byte>(r->exponent >> (8 * i)));
    const auto data = input.subspan(static_cast<std::size_t>(r->dataOffset),
                                    static_cast<std::size_t>(r->dataLength));
    body.insert(body.end(), data.begin(), data.end());
  }
  return encodePacket(packet.setId, typeOf(packet.body), body);
}

// Files that do not exist, so that every file of the set is to be rebuilt, and a record of what
// the repair writes.
class NoFiles final : public RepairFiles {
 public:
  std::map<std::string, std::int64_t> written;  // the end of what was written, by name
  std::optional<std::int64_t> sizeOf(const std::string&) override { return std::nullopt; }
  void read(const std::string&, std::int64_t, std::span<std::byte>) override {
    FUZZ_CHECK(false, "read a file that does not exist");
  }
  void writeRebuilt(const std::string& name, std::int64_t offset,
                    std::span<const std::byte> bytes) override {
    FUZZ_CHECK(!unsafeNameReason(name), "wrote under an unsafe name");
    FUZZ_CHECK(offset >= 0, "wrote before a file's start");
    auto& end = written[name];
    end = std::max(end, offset + static_cast<std::int64_t>(bytes.size()));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
  const MemorySource source(input);
  const ScanResult scan = scanPackets(source);
  std::int64_t end = 0;
  for (const ScannedPacket& packet : scan.packets) {
    FUZZ_CHECK(packet.offset >= end && packet.length % 4 == 0 && packet.length >= 64 &&
                   packet.offset + static_cast<std::int64_t>(packet.length) <=
                       static_cast<std::int64_t>(size),
               "a packet outside the input or overlapping another");
    end = packet.offset + static_cast<std::int64_t>(packet.length);
    const std::vector<std::byte> again = rewritten(packet, input);
    const ScanResult back = scanPackets(MemorySource(again));
    FUZZ_CHECK(back.packets.size() == 1 && back.refusals.empty(),
               "a packet written again does not scan alone");
    FUZZ_CHECK(back.packets[0].setId == packet.setId, "the set ID changed");
    if (const auto* r = std::get_if<RecoverySliceRef>(&packet.body)) {
      const auto& b = std::get<RecoverySliceRef>(back.packets[0].body);
      FUZZ_CHECK(b.exponent == r->exponent && b.dataLength == r->dataLength,
                 "a recovery slice read back differently");
    } else {
      FUZZ_CHECK(back.packets[0].body == packet.body, "a packet read back differently");
    }
  }

  SetAssembler assembler;
  assembler.add(0, scan);
  ReadSet read;
  try {
    read = assembler.finish();
  } catch (const Par2Error&) {
    return 0;
  }
  FUZZ_CHECK(read.set.sliceCount <= kMaxInputSlices, "too many slices");
  for (const FoundRecoverySlice& slice : read.recoverySlices) {
    FUZZ_CHECK(slice.dataOffset + read.set.sliceSize <= static_cast<std::int64_t>(size),
               "a recovery slice past the input");
  }
  NoFiles files;
  try {
    const SetCheck check = checkSet(read.set, files);
    const ByteSource* sources[] = {&source};
    repairSet(read, check, sources, files);
  } catch (const Par2Error&) {
    return 0;
  }
  for (const SetFile& file : read.set.files) {
    const auto w = files.written.find(file.name);
    const std::int64_t written = w == files.written.end() ? 0 : w->second;
    FUZZ_CHECK(written == file.length, "a rebuilt file of the wrong length");
  }
  return 0;
}
