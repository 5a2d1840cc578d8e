// Reading a set back from scanned packets, and the check of names that come from them.
#include <algorithm>
#include <map>
#include <set>

#include "platform/windows_name_words.h"
#include "recovery/par2_error.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace recovery {
namespace {

// The largest exponent the format's recovery slices use: c^65535 = 1 for every constant c, so
// exponents repeat from there on.
constexpr std::uint32_t kMaxExponent = 65534;

// The length of the UTF-8 sequence that starts `text` at `at`, or 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8Length(std::string_view text, std::size_t at) {
  // Plain char may be signed; without the cast a byte such as 0xE2 could be negative and pass the
  // ASCII test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t value;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms. A continuation byte
  // in the lead position falls through to the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads length - 1 bytes past the lead without further bounds
  // checks.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by the sequence length, so the first two entries only fill places. E0 80 AF decodes to
  // 0x2F, below the 0x800 that three bytes must reach, and is refused as overlong.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::optional<std::string> unsafeNameReason(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "the name " + quoted(name) + " names a folder";
  // Steps over whole sequences, so the control and separator tests look only at lead bytes.
  // Nothing is missed by that, since utf8Length accepts only continuation bytes of 0x80 and above.
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x20 || c == 0x7F) return "a name with a control character";
    if (c == '/' || c == '\\') return "the name " + quoted(name) + " has a folder separator";
    const std::size_t length = utf8Length(name, at);
    if (length == 0) return "a name that is not UTF-8";
    at += length;
  }
  // Refused on every system, and for "C:x" as much as for "C:". A colon further on, as in "ab:c",
  // is not caught here and is left to systemNameRefusal.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return "the name " + quoted(name) + " names a drive";
  }
  // What this system cannot hold as a plain file (on Windows a device such as CON, which opening
  // the name would reach instead of a file).
  if (const std::optional<std::string> refusal = systemNameRefusal(name)) {
    return "the name " + quoted(name) + " cannot be a file's name here: " + *refusal;
  }
  return std::nullopt;
}

// Keeps copies, so the scan result need not outlive the call. Its refusals and its count of
// unknown packets are not carried over.
void SetAssembler::add(std::size_t source, const ScanResult& scan) {
  for (const ScannedPacket& packet : scan.packets) packets_.emplace_back(source, packet);
}

// Goes over the packets twice, since they may come in any order: the first pass settles which set
// is meant, the second sorts that set's other packets into maps. The files are then built in the
// Main packet's order. packets_ is left as it is, so more files can be added and finish called
// again.
ReadSet SetAssembler::finish() const {
  ReadSet read;
  // The set is the one that a sound Main packet names; its ID must be its body's MD5.
  std::optional<MainPacket> main;
  Md5Hash setId;
  for (const auto& [source, packet] : packets_) {
    const auto* found = std::get_if<MainPacket>(&packet.body);
    if (found == nullptr) continue;
    // The ID is recomputed from the body, so packets accepted here under one set ID agree in
    // content, and it does not matter that a later copy replaces an earlier one below.
    if (recoverySetIdOf(*found) != packet.setId) {
      read.notes.push_back("a Main packet whose recovery set ID is not its own was left out");
      continue;
    }
    if (main && packet.setId != setId) {
      throw Par2Error("the files hold the Main packets of more than one recovery set");
    }
    main = *found;
    setId = packet.setId;
  }
  if (!main) throw Par2Error("no sound Main packet was found");

  std::map<std::array<std::uint8_t, 16>, FileDescriptionPacket> descriptions;
  std::map<std::array<std::uint8_t, 16>, std::vector<SliceChecksum>> checksums;
  // Keyed by exponent, which both drops repeats and gives the ascending order in which the slices
  // are returned.
  std::map<std::uint32_t, FoundRecoverySlice> slices;
  std::size_t otherSets = 0;
  for (const auto& [source, packet] : packets_) {
    if (packet.setId != setId) {
      // Only counted, so that a foreign file with thousands of packets adds one note and not
      // thousands.
      ++otherSets;
      continue;
    }
    if (const auto* d = std::get_if<FileDescriptionPacket>(&packet.body)) {
      // The cast to a signed length does no harm to the comparison, as fileIdOf turns it back into
      // the same eight bytes. The limit in the second test lets the length be stored as a signed
      // number later.
      if (fileIdOf(d->hash16k, static_cast<std::int64_t>(d->length), d->name) != d->fileId ||
          d->length > static_cast<std::uint64_t>(INT64_MAX)) {
        read.notes.push_back("the description of " + quoted(d->name) +
                             " does not match its file ID and was left out");
        continue;
      }
      // emplace keeps the first description and reports a repeat. An identical copy is accepted
      // silently; one that differs leaves no way to choose, so reading stops.
      const auto [at, added] = descriptions.emplace(d->fileId.bytes, *d);
      if (!added && !(at->second == *d)) {
        throw Par2Error("two different descriptions have the file ID " + d->fileId.hex());
      }
    } else if (const auto* c = std::get_if<SliceChecksumPacket>(&packet.body)) {
      // Only agreement between copies is checked here. Whether the count fits the file has to wait
      // until its length is known from the description.
      const auto [at, added] = checksums.emplace(c->fileId.bytes, c->slices);
      if (!added && at->second != c->slices) {
        throw Par2Error("two different slice checksum lists have the file ID " + c->fileId.hex());
      }
    } else if (const auto* r = std::get_if<RecoverySliceRef>(&packet.body)) {
      if (r->dataLength != static_cast<std::int64_t>(main->sliceSize)) {
        read.notes.push_back("a recovery slice of " + std::to_string(r->dataLength) +
                             " bytes in a set of " + std::to_string(main->sliceSize) +
                             "-byte slices was left out");
      } else if (r->exponent > kMaxExponent) {
        read.notes.push_back("a recovery slice with the exponent " + std::to_string(r->exponent) +
                             " was left out");
      } else if (!slices
                      .emplace(r->exponent, FoundRecoverySlice{r->exponent, source, r->dataOffset})
                      .second) {
        // Copies of one slice are common (a file given twice); the first found serves.
      }
    }
  }
  if (otherSets > 0) {
    read.notes.push_back(std::to_string(otherSets) +
                         " packets of another recovery set were left out");
  }

  // Must come before the cast below, which would turn a size past the signed range into a negative
  // one.
  if (main->sliceSize > static_cast<std::uint64_t>(INT64_MAX / 2)) {
    throw Par2Error("the slice size " + std::to_string(main->sliceSize) + " is too large");
  }
  Par2Set& set = read.set;
  set.setId = setId;
  set.sliceSize = static_cast<std::int64_t>(main->sliceSize);
  // Shared by both lists, so an ID that stands once in each is refused too.
  std::set<std::array<std::uint8_t, 16>> listed;
  for (const auto* ids : {&main->recoveryFileIds, &main->otherFileIds}) {
    for (const Md5Hash& id : *ids) {
      if (!listed.insert(id.bytes).second) {
        throw Par2Error("the Main packet lists the file ID " + id.hex() + " twice");
      }
      const auto d = descriptions.find(id.bytes);
      if (d == descriptions.end()) {
        // A file outside the recovery set takes no slice numbers, so it can be dropped with a
        // note. Without the length of a recovery file, the numbers of all slices after it would be
        // unknown, hence the error below.
        if (ids == &main->otherFileIds) {
          read.notes.push_back("a file outside the recovery set has no description");
          continue;
        }
        throw Par2Error("the file with ID " + id.hex() + " has no sound description");
      }
      SetFile file;
      file.name = d->second.name;
      file.length = static_cast<std::int64_t>(d->second.length);
      file.fileId = id;
      file.fullHash = d->second.fullHash;
      file.hash16k = d->second.hash16k;
      const auto c = checksums.find(id.bytes);
      // SetFile starts with true, so it is cleared first and set again only for a checksum list of
      // the right size. A file of 10 bytes with slices of 4 needs exactly 3 entries.
      file.slicesKnown = false;
      if (ids == &main->recoveryFileIds && c != checksums.end()) {
        // Compared without slicesOf's multiplication: a hostile length cannot overflow it.
        if (static_cast<std::int64_t>(c->second.size()) == slicesOf(file.length, set.sliceSize)) {
          file.slices = c->second;
          file.slicesKnown = true;
        } else {
          read.notes.push_back("the slice checksums of " + quoted(file.name) +
                               " do not fit its length and were left out");
        }
      }
      (ids == &main->recoveryFileIds ? set.files : set.otherFiles).push_back(std::move(file));
    }
  }
  // Counts from the lengths and not from the checksum lists, so a file with slicesKnown false
  // still takes its numbers and the files after it keep their places.
  std::int64_t next = 0;
  for (SetFile& file : set.files) {
    file.firstSlice = next;
    next += slicesOf(file.length, set.sliceSize);
    if (next > kMaxInputSlices) {
      throw Par2Error("the set has more than " + std::to_string(kMaxInputSlices) + " slices");
    }
  }
  set.sliceCount = next;
  for (const auto& [exponent, slice] : slices) read.recoverySlices.push_back(slice);
  return read;
}

}  // namespace recovery

}  // namespace tesselon
