// A recovery set's files for a repair, and the proof of what it rebuilt.
#include "join/chain_recovery_files.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "integrity/checksum_file.h"
#include "join/chain_checksums.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/par2_hashes.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

// Bytes read back at a time, 1 MiB: it bounds the memory used per file and is also the distance
// between two polls in verifyRebuilt.
constexpr std::int64_t kChunk = 1 << 20;

// The kind matters as much as the text: verifyRebuilt tells a proven mismatch from an unreadable
// checksum file by kDamagedPiece alone.
RuntimeFailure recoveryFailure(const std::string& path, const std::string& reason) {
  return RuntimeFailure("repair", path, reason, FailureKind::kDamagedPiece);
}

// Whether `name` ends in ".sha256", whatever the letter case: a checksum file of a split.
bool looksLikeChecksumFile(std::string_view name) {
  return casefold::folded(name).ends_with(".sha256");
}

// Whether a file of `name` that begins with `head` is a POSIX restore script, which the split
// makes executable: a ".sh" file that starts as a shell script does.
bool looksLikeShellScript(std::string_view name, std::string_view head) {
  // Letter case counts here, unlike for checksum files, and `head` must be the file's very first
  // bytes.
  return name.ends_with(".sh") && head.starts_with("#!");
}

}  // namespace

// `poll` may be empty, as rebuildAside passes it; each use tests it first.
SetFiles::SetFiles(FileServices& files, std::string folder, ReadPoll poll, Target target)
    : files_(files),
      folder_(std::move(folder)),
      poll_(std::move(poll)),
      target_(std::move(target)) {}

std::string SetFiles::pathOf(const std::string& name) const {
  const auto redirected = readFrom_.find(name);
  return paths::join(folder_, redirected != readFrom_.end() ? redirected->second : name);
}

// The size is that of the file under its own name: a readFrom redirection does not apply here. An
// unsafe name is turned away before a path is made of it.
std::optional<std::int64_t> SetFiles::sizeOf(const std::string& name) {
  if (recovery::unsafeNameReason(name)) return std::nullopt;
  const std::string path = paths::join(folder_, name);
  if (files_.isLink(path) || !files_.isFile(path)) return std::nullopt;
  return files_.lengthOf(path);
}

void SetFiles::read(const std::string& name, std::int64_t offset, std::span<std::byte> out) {
  if (poll_) poll_();
  const auto redirected = readFrom_.find(name);
  const std::string& from = redirected != readFrom_.end() ? redirected->second : name;
  // One file stays open between calls, so successive reads of it open nothing again. The
  // comparison uses the redirected name, and isOpen covers an earlier open that threw after the
  // old file was closed, when readName_ still holds the old name.
  if (readName_ != from || !reading_.isOpen()) {
    reading_.closeQuietly();
    reading_ = OpenFile::open(files_, paths::join(folder_, from), OpenMode::kBinaryRead);
    readName_ = from;
  }
  reading_.readAt(offset, reinterpret_cast<char*>(out.data()),
                  static_cast<std::int64_t>(out.size()));
}

void SetFiles::readEach(std::span<const recovery::FileRead> reads) {
  // Small reads (the heads of the pieces, say) cost less than the threads would.
  std::size_t bytes = 0;
  for (const recovery::FileRead& r : reads) bytes += r.out.size();
  // Eight reads of 256 KiB come to 2 MiB and are made in turn; eight of 1 MiB come to 8 MiB and go
  // to the threads.
  if (reads.size() < 2 || files_.concurrentCopies() <= 1 || bytes < kSharedReadBytes) {
    RepairFiles::readEach(reads);
    return;
  }
  // Polled once for the whole batch, on the calling thread; the workers never call it.
  if (poll_) poll_();
  std::vector<OpenFile> open;
  open.reserve(reads.size());
  for (const recovery::FileRead& r : reads) {
    // Every file is opened before a thread starts, so a failed open can throw with nothing to
    // join.
    open.push_back(OpenFile::open(files_, pathOf(*r.name), OpenMode::kBinaryRead));
  }
  // Reads at an offset of files open already, which the file services take on any thread.
  std::vector<std::exception_ptr> failures(reads.size());
  // fetch_add hands each index to exactly one thread, so each output span and each slot of
  // `failures` has a single writer and needs no lock.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < reads.size();) {
      try {
        files_.readAt(open[k].number(), reads[k].offset,
                      reinterpret_cast<char*>(reads[k].out.data()),
                      static_cast<std::int64_t>(reads[k].out.size()));
      } catch (...) {
        // An exception that left a thread's function would end the program, so it is kept for the
        // caller while the other reads go on.
        failures[k] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t threads = std::min(kReadThreads, reads.size());
  // Counting starts at 1 because the calling thread works too: three reads make two workers and
  // the caller.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that started share the reads
    }
  }
  work();
  // All workers are joined before anything is rethrown, since they use this call's locals and
  // destroying a joinable std::thread ends the program.
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void SetFiles::writeRebuilt(const std::string& name, std::int64_t offset,
                            std::span<const std::byte> bytes) {
  if (poll_) poll_();
  auto it = written_.find(name);
  // The target is created at the first write of a name; a name never written has no entry, and
  // rebuiltOf throws for it.
  if (it == written_.end()) it = written_.emplace(name, target_(name)).first;
  files_.seek(it->second.number, offset);
  files_.write(it->second.number, reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::int64_t>(bytes.size()));
}

// Works in two passes: all rebuilt files are hashed first, then the checksum files are compared,
// because a checksum file may stand anywhere in the set's order.
RebuiltProof verifyRebuilt(
    FileServices& files, const std::string& folder, const recovery::Par2Set& set,
    const std::vector<std::string>& rebuilt, SetFiles& access, const ReadPoll& poll,
    const std::function<std::string(const std::string& name)>& checksumPathOf) {
  RebuiltProof proof;
  std::map<std::string, std::string> checksumTexts;  // rebuilt checksum files, as written
  for (const std::string& name : rebuilt) {
    const auto file = std::find_if(set.files.begin(), set.files.end(),
                                   [&](const recovery::SetFile& f) { return f.name == name; });
    const FileNumber number = access.rebuiltOf(name).number;
    const bool keepText =
        looksLikeChecksumFile(name) && file->length <= integrity::kLargestChecksumFile;
    recovery::Md5 md5;
    integrity::Sha256 sha;
    std::string text;
    std::string chunk;
    // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty file skips the loop, and its hashes
    // are those of no bytes.
    for (std::int64_t at = 0; at < file->length; at += static_cast<std::int64_t>(chunk.size())) {
      if (poll) poll();
      chunk.resize(static_cast<std::size_t>(std::min(kChunk, file->length - at)));
      files.readAt(number, at, chunk.data(), static_cast<std::int64_t>(chunk.size()));
      md5.update(chunk.data(), chunk.size());
      sha.update(chunk);
      if (keepText) text += chunk;
      if (at == 0 && looksLikeShellScript(name, chunk)) proof.scripts.insert(name);
    }
    // The loop reads no further than the set's length, so only the length test catches surplus
    // bytes at the end.
    if (files.length(number) != file->length || md5.finish() != file->fullHash) {
      throw recoveryFailure(
          paths::join(folder, name),
          words::text("The repaired file does not match the MD5 of the recovery files."));
    }
    proof.sha256s[name] = sha.finish();
    if (keepText) checksumTexts[name] = text;
  }
  for (const recovery::SetFile& f : set.files) {
    const std::string& name = f.name;
    if (!looksLikeChecksumFile(name)) continue;
    try {
      const auto text = checksumTexts.find(f.name);
      std::string inFolder;
      // `bytes` refers to the kept text or to `inFolder`, which is declared outside the expression
      // so that it outlives the parsing.
      const std::string& bytes = text != checksumTexts.end()
                                     ? text->second
                                     : (inFolder = checksumTextAt(files, checksumPathOf(name)));
      const std::vector<integrity::ChecksumEntry> entries = integrity::parseChecksumText(bytes);
      for (const integrity::ChecksumEntry& e : entries) {
        const std::string& entryName = e.name;
        const auto got = proof.sha256s.find(entryName);
        // Entries for files that were not rebuilt are passed over.
        if (got != proof.sha256s.end() && got->second != e.digest) {
          throw recoveryFailure(paths::join(folder, entryName), damagedPieceReason());
        }
      }
    } catch (const RuntimeFailure& failure) {
      // The mismatch thrown above lands in this catch too and has to go on to the caller.
      if (failure.kind() == FailureKind::kDamagedPiece) throw;
      // A file that does not read as a checksum file vouches for nothing.
    }
  }
  return proof;
}

std::optional<int> permissionsOfFile(FileServices& files, const std::string& path) {
  if (files.isLink(path) || !files.isFile(path)) return std::nullopt;
  try {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    return files.permissionsOf(file.number());
  } catch (const RuntimeFailure&) {
    return std::nullopt;  // the default permissions then
  }
}

// `sound` runs parallel to set.files and needs an entry for each of them.
std::optional<int> soundFilePermissions(FileServices& files, const std::string& folder,
                                        const recovery::Par2Set& set,
                                        const std::vector<bool>& sound) {
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (!sound[i]) continue;
    if (std::optional<int> bits =
            permissionsOfFile(files, paths::join(folder, set.files[i].name))) {
      // Clears the run bits of owner, group and others: 0755 becomes 0644.
      return *bits & ~0111;
    }
  }
  return std::nullopt;
}

}  // namespace chain

}  // namespace tesselon
