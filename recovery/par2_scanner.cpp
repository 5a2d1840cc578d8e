// The packet scanner of par2_packets.h: finds the magic, checks length and MD5, parses the body.
#include <algorithm>
#include <cstring>
#include <optional>

#include "recovery/par2_error.h"
#include "recovery/par2_packets.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::array<std::byte, 8> kMagic = {std::byte{'P'}, std::byte{'A'}, std::byte{'R'},
                                             std::byte{'2'}, std::byte{0},   std::byte{'P'},
                                             std::byte{'K'}, std::byte{'T'}};

constexpr std::size_t kScanChunk = 1024 * 1024;
// Bodies this short are always checked, whatever the scan has spent: every packet but recovery
// slices and the IFSC packets of large files.
constexpr std::uint64_t kAlwaysHashedBody = 4096;
constexpr std::uint64_t kWasteAllowance = 64 * 1024 * 1024;

std::uint64_t readLe64(std::span<const std::byte> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

std::optional<PacketType> knownType(std::span<const std::byte> field) {
  for (PacketType type :
       {PacketType::kMain, PacketType::kFileDescription, PacketType::kSliceChecksums,
        PacketType::kRecoverySlice, PacketType::kCreator}) {
    const std::array<std::uint8_t, 16> expected = packetTypeField(type);
    if (std::memcmp(field.data(), expected.data(), expected.size()) == 0) return type;
  }
  return std::nullopt;
}

class Scanner {
 public:
  explicit Scanner(const ByteSource& source) : source_(source), size_(source.size()) {}

  ScanResult run() {
    std::int64_t at = 0;
    while (true) {
      const std::optional<std::int64_t> found = findMagic(at);
      if (!found) break;
      at = *found + tryPacket(*found);
    }
    return std::move(result_);
  }

 private:
  // The offset of the first magic at or after `from` with a whole header after it.
  std::optional<std::int64_t> findMagic(std::int64_t from) {
    while (from + static_cast<std::int64_t>(kPacketHeaderSize) <= size_) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(kScanChunk + kMagic.size() - 1, size_ - from));
      chunk_.resize(want);
      source_.readAt(from, chunk_);
      const auto hit = std::search(chunk_.begin(), chunk_.end(), kMagic.begin(), kMagic.end());
      if (hit != chunk_.end()) {
        const std::int64_t offset = from + (hit - chunk_.begin());
        if (offset + static_cast<std::int64_t>(kPacketHeaderSize) > size_) return std::nullopt;
        return offset;
      }
      if (want < kMagic.size()) return std::nullopt;
      from += static_cast<std::int64_t>(want - (kMagic.size() - 1));
    }
    return std::nullopt;
  }

  void refuse(std::int64_t offset, const std::string& reason) {
    result_.refusals.push_back("at byte " + std::to_string(offset) + ": " + reason);
  }

  // Looks at the packet that starts at `offset`: the number of bytes to step over (the packet's
  // length when it is sound, else 1, so that a magic inside a broken packet is still found).
  std::int64_t tryPacket(std::int64_t offset) {
    std::array<std::byte, kPacketHeaderSize> header;
    source_.readAt(offset, header);
    const std::uint64_t length = readLe64(header, 8);
    const auto left = static_cast<std::uint64_t>(size_ - offset);
    if (length % 4 != 0 || length < kPacketHeaderSize || length > left) {
      refuse(offset, "a packet length of " + std::to_string(length) +
                         " is not a multiple of 4 between the header's size and the " +
                         std::to_string(left) + " bytes left");
      return 1;
    }
    const std::optional<PacketType> type = knownType(std::span(header).subspan(48, 16));
    const std::uint64_t bodyLength = length - kPacketHeaderSize;
    const bool held = type && *type != PacketType::kRecoverySlice;
    if (held && bodyLength > kMaxSmallPacketBody) {
      refuse(offset, "a body of " + std::to_string(bodyLength) + " bytes is too long for its type");
      return 1;
    }
    if (type == PacketType::kRecoverySlice && bodyLength < 4) {
      refuse(offset, "a Recovery Slice packet without an exponent");
      return 1;
    }
    // Broken candidates that claim long bodies would make the scan quadratic (every magic of a
    // hostile file claiming the rest of it): once the bytes hashed in vain pass a few times the
    // file's size, long candidates are refused unhashed. A sound file never comes near it.
    if (bodyLength > kAlwaysHashedBody &&
        wastedBytes_ > 4 * static_cast<std::uint64_t>(size_) + kWasteAllowance) {
      refuse(offset, "too many broken packets claim long bodies; this one was not checked");
      return 1;
    }
    Md5 hasher;
    hasher.update(std::span(header).subspan(32));
    std::vector<std::byte> body;
    const std::int64_t bodyOffset = offset + static_cast<std::int64_t>(kPacketHeaderSize);
    if (held) {
      body.resize(static_cast<std::size_t>(bodyLength));
      source_.readAt(bodyOffset, body);
      hasher.update(body);
    } else {
      // Hashed in chunks: a recovery slice may be larger than memory.
      std::uint64_t done = 0;
      while (done < bodyLength) {
        const auto part =
            static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, bodyLength - done));
        chunk_.resize(part);
        source_.readAt(bodyOffset + static_cast<std::int64_t>(done), chunk_);
        if (done == 0 && type) body.assign(chunk_.begin(), chunk_.begin() + 4);
        hasher.update(chunk_);
        done += part;
      }
    }
    Md5Hash expected;
    std::memcpy(expected.bytes.data(), header.data() + 16, expected.bytes.size());
    if (hasher.finish() != expected) {
      wastedBytes_ += bodyLength;
      refuse(offset, "the packet's MD5 does not match its bytes");
      return 1;
    }
    if (!type) {
      ++result_.unknownPackets;
      return static_cast<std::int64_t>(length);
    }
    ScannedPacket packet;
    packet.offset = offset;
    packet.length = length;
    std::memcpy(packet.setId.bytes.data(), header.data() + 32, packet.setId.bytes.size());
    try {
      switch (*type) {
        case PacketType::kMain:
          packet.body = parseMain(body);
          break;
        case PacketType::kFileDescription:
          packet.body = parseFileDescription(body);
          break;
        case PacketType::kSliceChecksums:
          packet.body = parseSliceChecksums(body);
          break;
        case PacketType::kCreator:
          packet.body = parseCreator(body);
          break;
        case PacketType::kRecoverySlice: {
          RecoverySliceRef slice;
          for (std::size_t i = 0; i < 4; ++i) {
            slice.exponent |= static_cast<std::uint32_t>(body[i]) << (8 * i);
          }
          slice.dataOffset = bodyOffset + 4;
          slice.dataLength = static_cast<std::int64_t>(bodyLength - 4);
          packet.body = slice;
          break;
        }
      }
    } catch (const Par2Error& e) {
      // A packet that its writer sealed with a sound MD5 but laid out wrongly: skipped whole.
      refuse(offset, e.what());
      return static_cast<std::int64_t>(length);
    }
    result_.packets.push_back(std::move(packet));
    return static_cast<std::int64_t>(length);
  }

  const ByteSource& source_;
  const std::int64_t size_;
  std::uint64_t wastedBytes_ = 0;  // body bytes of candidates whose MD5 failed
  std::vector<std::byte> chunk_;
  ScanResult result_;
};

}  // namespace

ScanResult scanPackets(const ByteSource& source) { return Scanner(source).run(); }

}  // namespace recovery

}  // namespace tesselon
