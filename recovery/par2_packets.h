// The packets of the PAR2 2.0 format: their bodies as plain structures, their encoding with the
// packet header, and a scanner that finds sound packets anywhere in a file's bytes.
//
// Every packet is a 64-byte header (magic "PAR2\0PKT", the packet's length, the MD5 of everything
// from the recovery set ID to the end, the recovery set ID, the type) and a body; all integers are
// little-endian and every length is a multiple of 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "recovery/par2_hashes.h"

namespace tesselon {

namespace recovery {

inline constexpr std::size_t kPacketHeaderSize = 64;

// The largest body of a packet other than a Recovery Slice that the scanner reads into memory:
// far above what a set of the format's 32768 slices needs (an IFSC packet of one file holding every
// slice is 655,376 bytes), so only a hostile length field meets it.
inline constexpr std::uint64_t kMaxSmallPacketBody = 4 * 1024 * 1024;

enum class PacketType { kMain, kFileDescription, kSliceChecksums, kRecoverySlice, kCreator };

// The 16-byte type field of `type`.
std::array<std::uint8_t, 16> packetTypeField(PacketType type);

// Main: the slice size and the file IDs, those of the recovery set first (in par2Less order).
struct MainPacket {
  std::uint64_t sliceSize = 0;
  std::vector<Md5Hash> recoveryFileIds;
  std::vector<Md5Hash> otherFileIds;
  friend bool operator==(const MainPacket&, const MainPacket&) = default;
};

// File Description: what names a file and lets a reader find it again.
struct FileDescriptionPacket {
  Md5Hash fileId;
  Md5Hash fullHash;  // MD5 of the whole file
  Md5Hash hash16k;   // MD5 of its first 16 KiB (of the whole file when shorter)
  std::uint64_t length = 0;
  std::string name;  // the bytes of the name as stored, without the NUL padding
  friend bool operator==(const FileDescriptionPacket&, const FileDescriptionPacket&) = default;
};

// One slice's entry of an IFSC packet, both over the slice padded with zeros to the slice size.
struct SliceChecksum {
  Md5Hash md5;
  std::uint32_t crc32 = 0;
  friend bool operator==(const SliceChecksum&, const SliceChecksum&) = default;
};

// Input File Slice Checksum: the checksums of each slice of one file, in order.
struct SliceChecksumPacket {
  Md5Hash fileId;
  std::vector<SliceChecksum> slices;
  friend bool operator==(const SliceChecksumPacket&, const SliceChecksumPacket&) = default;
};

// A Recovery Slice packet as found: its exponent and where its data lies in the scanned bytes,
// which are not read into memory.
struct RecoverySliceRef {
  std::uint32_t exponent = 0;
  std::int64_t dataOffset = 0;
  std::int64_t dataLength = 0;
  friend bool operator==(const RecoverySliceRef&, const RecoverySliceRef&) = default;
};

// Creator: the program that wrote the set, ASCII without the padding.
struct CreatorPacket {
  std::string client;
  friend bool operator==(const CreatorPacket&, const CreatorPacket&) = default;
};

// The body parsers: the structure a packet body spells; Par2Error saying why for a body that does
// not have the form of its type (a length that the fields do not fill, a slice size of zero or not
// a multiple of 4, more recovery-set IDs than IDs). A Recovery Slice body's data stays where it is:
// `bodyOffset` is where the body starts in the scanned bytes.
MainPacket parseMain(std::span<const std::byte> body);
FileDescriptionPacket parseFileDescription(std::span<const std::byte> body);
SliceChecksumPacket parseSliceChecksums(std::span<const std::byte> body);
CreatorPacket parseCreator(std::span<const std::byte> body);

// The bodies as the format lays them out (names and texts padded with NULs to 4 bytes).
std::vector<std::byte> mainBody(const MainPacket& packet);
std::vector<std::byte> fileDescriptionBody(const FileDescriptionPacket& packet);
std::vector<std::byte> sliceChecksumsBody(const SliceChecksumPacket& packet);
std::vector<std::byte> creatorBody(const CreatorPacket& packet);

// A whole packet: the header for `setId` and `type` followed by `body` (whose size must be a
// multiple of 4).
std::vector<std::byte> encodePacket(const Md5Hash& setId, PacketType type,
                                    std::span<const std::byte> body);

// The recovery set ID that the format derives from a Main packet: the MD5 of its body.
Md5Hash recoverySetIdOf(const MainPacket& main);

// The header of a Recovery Slice packet, built while its data streams past: add() the data in
// order, then header() gives the 68 bytes (header and exponent) that go before it.
class RecoverySliceHeaderBuilder {
 public:
  RecoverySliceHeaderBuilder(const Md5Hash& setId, std::uint32_t exponent);
  void add(std::span<const std::byte> data);
  std::array<std::byte, kPacketHeaderSize + 4> header();

 private:
  Md5Hash setId_;
  std::uint32_t exponent_;
  std::uint64_t dataLength_ = 0;
  Md5 hasher_;
};

// Bytes that can be read by offset: a whole recovery file need not be in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t size() const = 0;
  // Fills `out` with the bytes from `offset` on; the range lies within size(). Throws Par2Error
  // (or the caller's own exception) when the bytes cannot be read.
  virtual void readAt(std::int64_t offset, std::span<std::byte> out) const = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void readAt(std::int64_t offset, std::span<std::byte> out) const override;

 private:
  std::span<const std::byte> bytes_;
};

using PacketBody = std::variant<MainPacket, FileDescriptionPacket, SliceChecksumPacket,
                                RecoverySliceRef, CreatorPacket>;

// A packet that passed every check: its place, its recovery set and its parsed body.
struct ScannedPacket {
  std::int64_t offset = 0;
  std::uint64_t length = 0;
  Md5Hash setId;
  PacketBody body;
};

// What a scan found: the sound packets of known types in file order, how many sound packets of
// types this reader does not know it skipped, and a reason for each place that began with the
// magic but was not a sound packet.
struct ScanResult {
  std::vector<ScannedPacket> packets;
  std::int64_t unknownPackets = 0;
  std::vector<std::string> refusals;
};

// Reads every packet of `source`, skipping bytes that are not part of one: a packet counts only
// when its length is a multiple of 4, at least a header and no longer than what is left, and its
// MD5 matches. After a sound packet the scan goes on past its end; after anything else, one byte
// past where the magic began. Memory stays bounded whatever the length fields say (Recovery Slice
// data is hashed in chunks, never held; other bodies above kMaxSmallPacketBody are refused), and
// so does time: once broken candidates have cost a few times the file's size in hashing, further
// candidates with bodies above 4 KiB are refused unchecked. Throws only what `source` throws.
ScanResult scanPackets(const ByteSource& source);

}  // namespace recovery

}  // namespace tesselon
