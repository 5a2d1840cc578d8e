// Encoding and parsing of PAR2 2.0 packets, and the scanner over a file's bytes.
#include "recovery/par2_packets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "recovery/par2_error.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};

// The field starts as all NULs, so a shorter text is padded by what the copy leaves alone. Callers
// pass the length explicitly because the literals contain a NUL, where a length taken by strlen
// would stop after 7 characters.
std::array<std::uint8_t, 16> typeField(std::string_view text) {
  std::array<std::uint8_t, 16> field{};
  std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
  return field;
}

// The type fields, "PAR 2.0\0" and the type's name padded with NULs.
const std::array<std::uint8_t, 16> kMainType = typeField(std::string_view("PAR 2.0\0Main", 12));
const std::array<std::uint8_t, 16> kFileDescType =
    typeField(std::string_view("PAR 2.0\0FileDesc", 16));
const std::array<std::uint8_t, 16> kIfscType = typeField(std::string_view("PAR 2.0\0IFSC", 12));
const std::array<std::uint8_t, 16> kRecvSlicType =
    typeField(std::string_view("PAR 2.0\0RecvSlic", 16));
const std::array<std::uint8_t, 16> kCreatorType =
    typeField(std::string_view("PAR 2.0\0Creator", 15));

// Does no bounds check: callers must have verified that `at + width` lies within `bytes`, and
// `width` may be at most 8. The bytes 2A 01 00 00 read as 0x2A + (0x01 << 8) = 298.
std::uint64_t readLe(std::span<const std::byte> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  }
  return value;
}

// Writes the low `width` bytes, lowest first; higher bytes of a larger value are dropped. 72 with
// width 8 becomes 48 followed by seven zero bytes.
void appendLe(std::vector<std::byte>& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

void appendHash(std::vector<std::byte>& out, const Md5Hash& hash) {
  for (std::uint8_t b : hash.bytes) out.push_back(static_cast<std::byte>(b));
}

Md5Hash readHash(std::span<const std::byte> bytes, std::size_t at) {
  Md5Hash hash;
  std::memcpy(hash.bytes.data(), bytes.data() + at, hash.bytes.size());
  return hash;
}

// The text of a NUL-padded field: everything before the trailing NULs.
std::string unpadded(std::span<const std::byte> bytes) {
  // NULs inside the text stay, and a field of nothing but NULs gives an empty string.
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == std::byte{0}) --end;
  return std::string(reinterpret_cast<const char*>(bytes.data()), end);
}

// Pads the whole buffer and not just the text, which comes to the same because the fields written
// before it fill a multiple of 4 bytes. "abcde" gets three NULs; a text of 8 characters gets none,
// so readers must not expect a terminator.
void appendPadded(std::vector<std::byte>& out, const std::string& text) {
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  while (out.size() % 4 != 0) out.push_back(std::byte{0});
}

[[noreturn]] void refuse(const std::string& reason) { throw Par2Error(reason); }

}  // namespace

std::array<std::uint8_t, 16> packetTypeField(PacketType type) {
  switch (type) {
    case PacketType::kMain:
      return kMainType;
    case PacketType::kFileDescription:
      return kFileDescType;
    case PacketType::kSliceChecksums:
      return kIfscType;
    case PacketType::kRecoverySlice:
      return kRecvSlicType;
    case PacketType::kCreator:
      return kCreatorType;
  }
  // Reached only by a value that is none of the enumerators; the field is then all zeros.
  return {};
}

MainPacket parseMain(std::span<const std::byte> body) {
  // The fixed part is 8 bytes of slice size and 4 of count; 44 bytes thus hold (44 - 12) / 16 = 2
  // IDs. The minimum is tested first because the unsigned subtraction would wrap on a shorter
  // body.
  if (body.size() < 12 || (body.size() - 12) % 16 != 0) {
    refuse("a Main packet's body of " + std::to_string(body.size()) +
           " bytes is not a slice size, a count and whole file IDs");
  }
  MainPacket main;
  main.sliceSize = readLe(body, 0, 8);
  const std::uint64_t recoveryCount = readLe(body, 8, 4);
  const std::size_t idCount = (body.size() - 12) / 16;
  if (main.sliceSize == 0 || main.sliceSize % 4 != 0) {
    refuse("the slice size " + std::to_string(main.sliceSize) + " is not a positive multiple of 4");
  }
  if (recoveryCount > idCount) {
    refuse("the Main packet counts " + std::to_string(recoveryCount) +
           " files in the recovery set but lists " + std::to_string(idCount) + " file IDs");
  }
  // The count splits one list in two: with 3 IDs and a count of 2, the first two are in the
  // recovery set and the third is not.
  for (std::size_t i = 0; i < idCount; ++i) {
    (i < recoveryCount ? main.recoveryFileIds : main.otherFileIds)
        .push_back(readHash(body, 12 + 16 * i));
  }
  return main;
}

FileDescriptionPacket parseFileDescription(std::span<const std::byte> body) {
  // Three 16-byte hashes and an 8-byte length make 56. A body of exactly that size is accepted and
  // gives an empty name.
  if (body.size() < 56) {
    refuse("a File Description packet's body of " + std::to_string(body.size()) +
           " bytes is shorter than its fields");
  }
  FileDescriptionPacket file;
  file.fileId = readHash(body, 0);
  file.fullHash = readHash(body, 16);
  file.hash16k = readHash(body, 32);
  file.length = readLe(body, 48, 8);
  file.name = unpadded(body.subspan(56));
  return file;
}

SliceChecksumPacket parseSliceChecksums(std::span<const std::byte> body) {
  // Each entry is a 16-byte MD5 and a 4-byte CRC32, so 56 bytes hold two slices. A body with the
  // file ID alone passes and yields no slices.
  if (body.size() < 16 || (body.size() - 16) % 20 != 0) {
    refuse("an IFSC packet's body of " + std::to_string(body.size()) +
           " bytes is not a file ID and whole slice entries");
  }
  SliceChecksumPacket packet;
  packet.fileId = readHash(body, 0);
  for (std::size_t at = 16; at < body.size(); at += 20) {
    packet.slices.push_back(
        {readHash(body, at), static_cast<std::uint32_t>(readLe(body, at + 16, 4))});
  }
  return packet;
}

// Has no form to check, so it accepts any body, even an empty one.
CreatorPacket parseCreator(std::span<const std::byte> body) { return {unpadded(body)}; }

// Writes the fields as given, without the checks of parseMain().
std::vector<std::byte> mainBody(const MainPacket& packet) {
  std::vector<std::byte> body;
  appendLe(body, packet.sliceSize, 8);
  // Only the recovery set is counted; a reader works out the number of other IDs from the body's
  // length.
  appendLe(body, packet.recoveryFileIds.size(), 4);
  for (const Md5Hash& id : packet.recoveryFileIds) appendHash(body, id);
  for (const Md5Hash& id : packet.otherFileIds) appendHash(body, id);
  return body;
}

std::vector<std::byte> fileDescriptionBody(const FileDescriptionPacket& packet) {
  std::vector<std::byte> body;
  appendHash(body, packet.fileId);
  appendHash(body, packet.fullHash);
  appendHash(body, packet.hash16k);
  appendLe(body, packet.length, 8);
  appendPadded(body, packet.name);
  return body;
}

std::vector<std::byte> sliceChecksumsBody(const SliceChecksumPacket& packet) {
  std::vector<std::byte> body;
  body.reserve(16 + 20 * packet.slices.size());
  appendHash(body, packet.fileId);
  for (const SliceChecksum& slice : packet.slices) {
    appendHash(body, slice.md5);
    appendLe(body, slice.crc32, 4);
  }
  return body;
}

std::vector<std::byte> creatorBody(const CreatorPacket& packet) {
  std::vector<std::byte> body;
  appendPadded(body, packet.client);
  return body;
}

std::vector<std::byte> encodePacket(const Md5Hash& setId, PacketType type,
                                    std::span<const std::byte> body) {
  if (body.size() % 4 != 0) refuse("a packet body must be a multiple of 4 bytes long");
  std::vector<std::byte> packet;
  packet.reserve(kPacketHeaderSize + body.size());
  for (std::uint8_t b : kMagic) packet.push_back(static_cast<std::byte>(b));
  // The length field includes the header: a body of 8 bytes gives 72.
  appendLe(packet, kPacketHeaderSize + body.size(), 8);
  packet.resize(32);  // the packet's MD5, filled in below
  appendHash(packet, setId);
  for (std::uint8_t b : packetTypeField(type)) packet.push_back(static_cast<std::byte>(b));
  packet.insert(packet.end(), body.begin(), body.end());
  // The hash starts at the set ID, after the magic, the length and its own slot, so it can be
  // taken only once the set ID, type and body are in place.
  const Md5Hash hash = md5Of(std::span(packet).subspan(32));
  std::memcpy(packet.data() + 16, hash.bytes.data(), hash.bytes.size());
  return packet;
}

// Since the hash covers the encoded body, another slice size or another order of the IDs gives
// another set ID.
Md5Hash recoverySetIdOf(const MainPacket& main) { return md5Of(mainBody(main)); }

// Feeds the hasher what precedes the data in the hashed range, in packet order: set ID, type, then
// the exponent, which is the first 4 bytes of the body. The result then equals what encodePacket()
// computes over the whole packet.
RecoverySliceHeaderBuilder::RecoverySliceHeaderBuilder(const Md5Hash& setId, std::uint32_t exponent)
    : setId_(setId), exponent_(exponent) {
  hasher_.update(setId_.bytes.data(), setId_.bytes.size());
  hasher_.update(kRecvSlicType.data(), kRecvSlicType.size());
  std::vector<std::byte> exponentBytes;
  appendLe(exponentBytes, exponent_, 4);
  hasher_.update(exponentBytes);
}

void RecoverySliceHeaderBuilder::add(std::span<const std::byte> data) {
  hasher_.update(data);
  // The length field stands before the data but is known only after it, so the size is summed here
  // for header().
  dataLength_ += data.size();
}

// Call it once, after the last add(): finish() restarts the hasher on an empty message, without
// the set ID, type and exponent that the constructor fed in.
std::array<std::byte, kPacketHeaderSize + 4> RecoverySliceHeaderBuilder::header() {
  std::vector<std::byte> out;
  for (std::uint8_t b : kMagic) out.push_back(static_cast<std::byte>(b));
  // The extra 4 is the exponent: 4000 bytes of data give a length of 64 + 4 + 4000 = 4068.
  appendLe(out, kPacketHeaderSize + 4 + dataLength_, 8);
  appendHash(out, hasher_.finish());
  appendHash(out, setId_);
  for (std::uint8_t b : kRecvSlicType) out.push_back(static_cast<std::byte>(b));
  appendLe(out, exponent_, 4);
  std::array<std::byte, kPacketHeaderSize + 4> header;
  // `out` holds exactly the 68 bytes of the array: 8 + 8 + 16 + 16 + 16 + 4.
  std::copy(out.begin(), out.end(), header.begin());
  return header;
}

void MemorySource::readAt(std::int64_t offset, std::span<std::byte> out) const {
  // Compares with the bytes left instead of adding to `offset`, which could overflow; the first
  // two tests keep that difference from being negative. Of 100 bytes, a read of 20 at offset 90 is
  // refused because only 10 remain, while an empty read at 100 is allowed.
  if (offset < 0 || offset > size() || static_cast<std::int64_t>(out.size()) > size() - offset) {
    refuse("a read past the end of the bytes");
  }
  if (out.empty()) return;  // memcpy must not see the null data of an empty span
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
}

}  // namespace recovery

}  // namespace tesselon
