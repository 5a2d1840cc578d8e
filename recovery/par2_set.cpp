// Building a set from its files and reading one back from packets.
#include "recovery/par2_set.h"

#include <algorithm>
#include <array>
#include <map>

#include "recovery/par2_error.h"

namespace tesselon {

namespace recovery {
namespace {

// Hashes files into a PAR2 recovery set and encodes the packets that describe a set. describeFiles
// feeds each input in pieces through its own FileHasher, whose finish returns a SetFile; makeSet
// then drops the empty files, sorts the rest, numbers their slices and computes the set ID. The
// set ID depends on the sorted order, so the sort must come first. criticalPackets works from a
// filled Par2Set and does no hashing of file data.
constexpr std::int64_t k16k = 16 * 1024;
constexpr std::size_t kReadChunk = 1024 * 1024;

// A zero size would make slicesOf divide by zero and keep FileHasher::add looping without
// consuming a byte, so everything here that takes a slice size from outside calls this first.
void checkSliceSize(std::int64_t sliceSize) {
  if (sliceSize <= 0 || sliceSize % 4 != 0) {
    throw Par2Error("the slice size " + std::to_string(sliceSize) +
                    " is not a positive multiple of 4");
  }
}

// Gives each file its first slice and the set its slice count; refuses too many slices.
void numberSlices(Par2Set& set) {
  // Files of 10 and 3 bytes with 4-byte slices start at 0 and 3, and the count ends as 4. The
  // limit is tested after each file, so the sum stays small before every addition and cannot
  // overflow.
  std::int64_t next = 0;
  for (SetFile& file : set.files) {
    file.firstSlice = next;
    next += slicesOf(file.length, set.sliceSize);
    if (next > kMaxInputSlices) {
      throw Par2Error("the set needs more than " + std::to_string(kMaxInputSlices) + " slices of " +
                      std::to_string(set.sliceSize) + " bytes");
    }
  }
  set.sliceCount = next;
}

}  // namespace

std::int64_t slicesOf(std::int64_t length, std::int64_t sliceSize) {
  // Rounds up by the remainder instead of adding sliceSize - 1 first, which could overflow for a
  // huge length. A length of 10 with slices of 4 gives 2 + 1 = 3; a length of 0 gives 0.
  return length / sliceSize + (length % sliceSize != 0 ? 1 : 0);
}

Md5Hash fileIdOf(const Md5Hash& hash16k, std::int64_t length, std::string_view name) {
  Md5 hasher;
  hasher.update(hash16k.bytes.data(), hash16k.bytes.size());
  std::array<std::uint8_t, 8> lengthBytes;
  for (std::size_t i = 0; i < 8; ++i) {
    // A length of 300 (0x12C) becomes the bytes 2C 01 followed by six zeros, whatever the byte
    // order of the machine.
    lengthBytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(length) >> (8 * i));
  }
  hasher.update(lengthBytes.data(), lengthBytes.size());
  hasher.update(name.data(), name.size());
  return hasher.finish();
}

MainPacket Par2Set::mainPacket() const {
  MainPacket main;
  main.sliceSize = static_cast<std::uint64_t>(sliceSize);
  for (const SetFile& file : files) main.recoveryFileIds.push_back(file.fileId);
  for (const SetFile& file : otherFiles) main.otherFileIds.push_back(file.fileId);
  return main;
}

std::vector<std::vector<std::byte>> Par2Set::criticalPackets() const {
  std::vector<std::vector<std::byte>> packets;
  packets.push_back(encodePacket(setId, PacketType::kMain, mainBody(mainPacket())));
  // Comparing the group's address tells the two lists apart: files outside the recovery set get a
  // description but no slice checksums.
  for (const auto* group : {&files, &otherFiles}) {
    for (const SetFile& file : *group) {
      const FileDescriptionPacket description{file.fileId, file.fullHash, file.hash16k,
                                              static_cast<std::uint64_t>(file.length), file.name};
      packets.push_back(
          encodePacket(setId, PacketType::kFileDescription, fileDescriptionBody(description)));
      if (group == &files) {
        packets.push_back(encodePacket(setId, PacketType::kSliceChecksums,
                                       sliceChecksumsBody({file.fileId, file.slices})));
      }
    }
  }
  return packets;
}

FileHasher::FileHasher(std::int64_t sliceSize) : sliceSize_(sliceSize) {
  checkSliceSize(sliceSize);
}

void FileHasher::add(std::span<const std::byte> bytes) {
  // length_ still counts only the bytes of earlier calls here, so it must be raised after this
  // step. With 10000 bytes seen and 10000 more given, only the first 6384 go into the 16 KiB hash.
  if (length_ < k16k) {
    first16k_.update(bytes.first(
        static_cast<std::size_t>(std::min<std::int64_t>(k16k - length_, bytes.size()))));
  }
  length_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty()) {
    const auto part =
        static_cast<std::size_t>(std::min<std::int64_t>(sliceSize_ - inSlice_, bytes.size()));
    const std::span<const std::byte> mine = bytes.first(part);
    full_.update(mine);
    // Within the first slice, the slice's MD5 is the file's: it is copied from the file's
    // hasher where the slice ends, so that a file of one slice is hashed in one pass.
    if (!sharing_) slice_.update(mine);
    crc_ = crc32Update(crc_, mine);
    inSlice_ += static_cast<std::int64_t>(part);
    bytes = bytes.subspan(part);
    if (inSlice_ == sliceSize_) {
      if (sharing_) {
        slice_ = full_.copy();
        sharing_ = false;
      }
      // The next slice is fed to the same slice_, so this relies on Md5::finish leaving the hasher
      // ready for a new message.
      slices_.push_back({slice_.finish(), crc_});
      crc_ = 0;
      inSlice_ = 0;
    }
  }
}

SetFile FileHasher::finish(std::string name) {
  if (inSlice_ > 0) {
    // Copied before the padding goes in: the slice's MD5 and CRC cover the zeros, the whole file's
    // MD5 must not. A file of 20 bytes with slices of 8 ends in a slice of 4 bytes and 4 zeros.
    if (sharing_) slice_ = full_.copy();
    slice_.updateZeros(sliceSize_ - inSlice_);
    slices_.push_back({slice_.finish(), crc32Zeros(crc_, sliceSize_ - inSlice_)});
    inSlice_ = 0;
  }
  SetFile file;
  file.length = length_;
  file.fullHash = full_.finish();
  file.hash16k = first16k_.finish();
  // Needs the name before the next line moves it away.
  file.fileId = fileIdOf(file.hash16k, length_, name);
  file.name = std::move(name);
  file.slices = std::move(slices_);
  return file;
}

Par2Set makeSet(std::vector<SetFile> files, std::int64_t sliceSize) {
  checkSliceSize(sliceSize);
  Par2Set set;
  set.sliceSize = sliceSize;
  // Empty files stay out, as par2cmdline leaves them out: it takes an empty file of the set for a
  // damaged one.
  for (SetFile& file : files) {
    if (file.length > 0) set.files.push_back(std::move(file));
  }
  std::sort(set.files.begin(), set.files.end(),
            [](const SetFile& a, const SetFile& b) { return par2Less(a.fileId, b.fileId); });
  // Sorting has put equal IDs side by side, so comparing neighbours is enough. Files with the same
  // name, length and first 16 KiB collide here even when their later bytes differ.
  for (std::size_t i = 1; i < set.files.size(); ++i) {
    if (set.files[i].fileId == set.files[i - 1].fileId) {
      throw Par2Error("the files \"" + set.files[i - 1].name + "\" and \"" + set.files[i].name +
                      "\" have the same file ID");
    }
  }
  numberSlices(set);
  set.setId = recoverySetIdOf(set.mainPacket());
  return set;
}

Par2Set describeFiles(std::span<const InputFile> files, std::int64_t sliceSize) {
  checkSliceSize(sliceSize);
  std::vector<SetFile> hashed;
  std::vector<std::byte> buffer;
  for (const InputFile& input : files) {
    FileHasher hasher(sliceSize);
    for (std::int64_t at = 0; at < input.length;) {
      const auto part =
          static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, input.length - at));
      // The reader fills the whole buffer and the hasher takes all of it, so its size must be
      // exactly this piece, also for a short last one.
      buffer.resize(part);
      input.read(at, buffer);
      hasher.add(buffer);
      at += static_cast<std::int64_t>(part);
    }
    hashed.push_back(hasher.finish(input.name));
  }
  return makeSet(std::move(hashed), sliceSize);
}

}  // namespace recovery

}  // namespace tesselon
