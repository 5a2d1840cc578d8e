// Set files under other names of their set: found by content, named back by renames.
#include "join/chain_recovery_moves.h"

#include <algorithm>
#include <string>

#include "integrity/checksum_file.h"
#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

constexpr std::int64_t kHeadBytes = 16 * 1024;  // the part of a file that its 16k hash covers
constexpr std::int64_t kChunk = 1 << 20;

// A file is kept under "NAME.N" for the first free N up to this.
constexpr int kMostKeptCopies = 1000;

}  // namespace

FileContent::FileContent(FileServices& files, std::string path, ReadPoll poll)
    : files_(files), path_(std::move(path)), poll_(std::move(poll)) {}

bool FileContent::measure() {
  if (unusable_) return false;
  try {
    if (!length_) {
      if (files_.isLink(path_) || !files_.isFile(path_)) {
        unusable_ = true;
        return false;
      }
      length_ = files_.lengthOf(path_);
    }
    return true;
  } catch (const RuntimeFailure&) {
    unusable_ = true;
    return false;
  }
}

bool FileContent::holds(const recovery::SetFile& file) {
  if (!measure() || *length_ != file.length) return false;
  // Reads the first `size` bytes into `md5`; false (and the file unusable from then on) when
  // they cannot be read, or when the file is not the one whose version was taken first. The
  // file is held open only while it is read: a set may have thousands of files to look at.
  auto hash = [&](std::int64_t size, bool takeVersion, recovery::Md5& md5) {
    std::optional<OpenFile> open;
    try {
      open = OpenFile::open(files_, path_, OpenMode::kBinaryRead);
      if (takeVersion || !version_.empty()) {
        const std::string now = files_.contentVersion(open->number());
        if (version_.empty()) version_ = now;
        if (now != version_ || open->length() != *length_)
          throw RuntimeFailure("read", path_, words::text("The file changed while it was read."));
      }
    } catch (const RuntimeFailure&) {
      unusable_ = true;
      return false;
    }
    std::string chunk;
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(chunk.size())) {
      if (poll_) poll_();  // outside the catch: a stop is no unreadable file
      chunk.resize(static_cast<std::size_t>(std::min(kChunk, size - at)));
      try {
        open->readAt(at, chunk.data(), static_cast<std::int64_t>(chunk.size()));
      } catch (const RuntimeFailure&) {
        unusable_ = true;
        return false;
      }
      md5.update(chunk.data(), chunk.size());
    }
    return true;
  };
  const bool wholeInHead = *length_ <= kHeadBytes;
  if (!head_) {
    recovery::Md5 md5;
    // A match is settled by the bytes read after the version is taken: for a short file, the
    // head is the whole.
    if (!hash(std::min(*length_, kHeadBytes), wholeInHead, md5)) return false;
    head_ = md5.finish();
    if (wholeInHead) whole_ = head_;
  }
  if (*head_ != file.hash16k) return false;
  if (!whole_) {
    recovery::Md5 md5;
    if (!hash(*length_, true, md5)) return false;
    whole_ = md5.finish();
  }
  return *whole_ == file.fullHash;
}

std::vector<MisplacedFile> findMisplaced(FileServices& files, const std::string& folder,
                                         const recovery::Par2Set& set,
                                         const std::vector<bool>& sound, const ReadPoll& poll) {
  const std::size_t count = set.files.size();
  // The names that may hold another file's bytes: those not sound that name a plain file.
  std::vector<std::size_t> holders;
  std::vector<std::optional<FileContent>> contents(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (sound[i] || recovery::unsafeNameReason(set.files[i].name)) continue;
    contents[i].emplace(files, paths::join(folder, set.files[i].name), poll);
    holders.push_back(i);
  }
  std::vector<MisplacedFile> found;
  std::vector<bool> given(count, false);
  for (std::size_t f = 0; f < count && !holders.empty(); ++f) {
    if (sound[f]) continue;
    for (std::size_t h : holders) {
      if (h == f || given[h]) continue;
      if (!contents[h]->holds(set.files[f])) continue;
      found.push_back({f, h, contents[h]->version()});
      given[h] = true;
      break;
    }
  }
  return found;
}

void NameMoves::move(const std::string& from, const std::string& to) {
  files_.rename(paths::join(folder_, from), paths::join(folder_, to));
  done_.emplace_back(from, to);
}

std::string NameMoves::keepAside(const std::string& name) {
  for (int n = 1;; ++n) {
    const std::string kept = name + '.' + std::to_string(n);
    try {
      move(name, kept);
      return kept;
    } catch (const RuntimeFailure& failure) {
      if (failure.kind() != FailureKind::kExists || n >= kMostKeptCopies) throw;
    }
  }
}

void NameMoves::undo() {
  for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
    bestEffort(
        [&] { files_.rename(paths::join(folder_, it->second), paths::join(folder_, it->first)); });
  }
  done_.clear();
}

void placeMisplaced(NameMoves& names, std::vector<std::pair<std::string, std::string>> moves) {
  while (!moves.empty()) {
    bool moved = false;
    std::optional<RuntimeFailure> taken;
    for (auto it = moves.begin(); it != moves.end();) {
      try {
        names.move(it->first, it->second);
        it = moves.erase(it);
        moved = true;
      } catch (const RuntimeFailure& failure) {
        if (failure.kind() != FailureKind::kExists) throw;
        if (!taken) taken = failure;
        ++it;
      }
    }
    if (moved) continue;
    // Every own name left is taken: by a file of the ring, which steps aside for a moment and
    // frees the name for the file that belongs there; anything else is in the way for good.
    auto ring = std::find_if(moves.begin(), moves.end(), [&](const auto& m) {
      return std::any_of(moves.begin(), moves.end(),
                         [&](const auto& other) { return other.second == m.first; });
    });
    if (ring == moves.end()) throw *taken;
    ring->first = names.keepAside(ring->first);
  }
}

std::size_t fileOfSlice(const recovery::Par2Set& set, std::int64_t slice) {
  const auto after =
      std::upper_bound(set.files.begin(), set.files.end(), slice,
                       [](std::int64_t s, const recovery::SetFile& f) { return s < f.firstSlice; });
  return static_cast<std::size_t>(after - set.files.begin()) - 1;
}

recovery::SetCheck withWhole(const recovery::Par2Set& set, recovery::SetCheck check,
                             const std::vector<bool>& whole) {
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i]) check.fileSound[i] = true;
  }
  std::erase_if(check.lostSlices,
                [&](std::int64_t slice) { return whole[fileOfSlice(set, slice)]; });
  return check;
}

std::string checksumTextAt(FileServices& files, const std::string& path) {
  if (files.isLink(path) || !files.isFile(path)) {
    throw RuntimeFailure("open", path, FailureKind::kNotFound);
  }
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  const std::int64_t length = file.length();
  if (length > integrity::kLargestChecksumFile) {
    throw RuntimeFailure("read", path, words::text("The checksum file is too large."));
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  file.readAt(0, text.data(), length);
  return text;
}

}  // namespace chain

}  // namespace tesselon
