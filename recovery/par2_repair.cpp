// Checking a set's files slice by slice and rebuilding the lost slices with the decoder.
#include "recovery/par2_repair.h"

#include <algorithm>
#include <array>

#include "recovery/par2_error.h"
#include "recovery/reed_solomon.h"

namespace tesselon {

namespace recovery {
namespace {

constexpr std::int64_t kReadChunk = 1024 * 1024;

// The file of the set that holds input slice `slice`.
std::size_t fileOfSlice(const Par2Set& set, std::int64_t slice) {
  const auto after =
      std::upper_bound(set.files.begin(), set.files.end(), slice,
                       [](std::int64_t s, const SetFile& f) { return s < f.firstSlice; });
  return static_cast<std::size_t>(after - set.files.begin()) - 1;
}

// The bytes of slice `s` of `file` that the file holds (the rest is padding).
std::int64_t realBytes(const SetFile& file, std::int64_t s, std::int64_t sliceSize) {
  return std::min(sliceSize, file.length - s * sliceSize);
}

}  // namespace

SetCheck checkSet(const Par2Set& set, RepairFiles& files) {
  SetCheck check;
  std::vector<std::byte> buffer;
  for (const SetFile& file : set.files) {
    if (!file.slicesKnown) {
      throw Par2Error("the slice checksums of \"" + file.name + "\" are missing");
    }
    const std::optional<std::int64_t> size = files.sizeOf(file.name);
    bool sound = size.has_value() && *size == file.length;
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(file.slices.size()); ++s) {
      const std::int64_t real = realBytes(file, s, set.sliceSize);
      const SliceChecksum& expected = file.slices[static_cast<std::size_t>(s)];
      bool slice = size.has_value() && *size >= s * set.sliceSize + real;
      if (slice) {
        // Read in chunks, the padding added without a buffer: a hostile slice size allocates
        // nothing. The CRC, which pads in no time, is checked first, so that only a slice that
        // matches it costs its padding's MD5.
        Md5 md5;
        std::uint32_t crc = 0;
        for (std::int64_t at = 0; at < real;) {
          buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, real - at)));
          files.read(file.name, s * set.sliceSize + at, buffer);
          md5.update(buffer);
          crc = crc32Update(crc, buffer);
          at += static_cast<std::int64_t>(buffer.size());
        }
        slice = crc32Zeros(crc, set.sliceSize - real) == expected.crc32;
        if (slice) {
          md5.updateZeros(set.sliceSize - real);
          slice = md5.finish() == expected.md5;
        }
      }
      if (!slice) {
        check.lostSlices.push_back(file.firstSlice + s);
        sound = false;
      }
    }
    check.fileSound.push_back(sound);
  }
  return check;
}

std::vector<std::string> repairSet(const ReadSet& read, const SetCheck& check,
                                   std::span<const ByteSource* const> sources, RepairFiles& files,
                                   unsigned threads) {
  const Par2Set& set = read.set;
  std::vector<std::string> rebuilt;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (check.fileSound.at(f)) continue;
    if (const auto reason = unsafeNameReason(set.files[f].name)) {
      throw Par2Error("a file of the set cannot be rebuilt: " + *reason);
    }
    rebuilt.push_back(set.files[f].name);
  }
  if (check.lostSlices.size() > read.recoverySlices.size()) {
    throw Par2Error(std::to_string(check.lostSlices.size()) + " slices are lost and there are " +
                    std::to_string(read.recoverySlices.size()) + " recovery slices");
  }
  std::vector<std::uint32_t> exponents;
  for (const FoundRecoverySlice& r : read.recoverySlices) exponents.push_back(r.exponent);
  const Decoder decoder(set.sliceSize, set.sliceCount, check.lostSlices, exponents);

  std::vector<bool> lost(static_cast<std::size_t>(set.sliceCount));
  for (std::int64_t s : check.lostSlices) lost[static_cast<std::size_t>(s)] = true;
  // The sound slices of the files to rebuild go over as they are.
  std::vector<std::byte> buffer;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    if (check.fileSound[f]) continue;
    const SetFile& file = set.files[f];
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(file.slices.size()); ++s) {
      if (lost[static_cast<std::size_t>(file.firstSlice + s)]) continue;
      const std::int64_t real = realBytes(file, s, set.sliceSize);
      for (std::int64_t at = 0; at < real;) {
        buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(kReadChunk, real - at)));
        files.read(file.name, s * set.sliceSize + at, buffer);
        files.writeRebuilt(file.name, s * set.sliceSize + at, buffer);
        at += static_cast<std::int64_t>(buffer.size());
      }
    }
  }
  Decoder::Io io;
  io.readInput = [&](std::int64_t slice, std::int64_t offset, std::span<std::byte> out) {
    const SetFile& file = set.files[fileOfSlice(set, slice)];
    const std::int64_t at = (slice - file.firstSlice) * set.sliceSize + offset;
    const auto real = static_cast<std::size_t>(
        std::clamp<std::int64_t>(file.length - at, 0, static_cast<std::int64_t>(out.size())));
    if (real > 0) files.read(file.name, at, out.first(real));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(real), out.end(), std::byte{0});
  };
  io.readRecovery = [&](std::size_t index, std::int64_t offset, std::span<std::byte> out) {
    const FoundRecoverySlice& slice = read.recoverySlices[index];
    sources[slice.source]->readAt(slice.dataOffset + offset, out);
  };
  io.writeMissing = [&](std::int64_t slice, std::int64_t offset, std::span<const std::byte> bytes) {
    const SetFile& file = set.files[fileOfSlice(set, slice)];
    const std::int64_t at = (slice - file.firstSlice) * set.sliceSize + offset;
    const auto real = static_cast<std::size_t>(
        std::clamp<std::int64_t>(file.length - at, 0, static_cast<std::int64_t>(bytes.size())));
    if (real > 0) files.writeRebuilt(file.name, at, bytes.first(real));
  };
  decoder.run(io, 64 * 1024 * 1024, threads);
  return rebuilt;
}

}  // namespace recovery

}  // namespace tesselon
