// A chain's lost pieces rebuilt inside the join's own pass over the other pieces.
#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "join/chain_rebuild.h"
#include "join/chain_recovery.h"
#include "join/chain_recovery_files.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/one_pass_repair.h"
#include "recovery/par2_error.h"
#include "recovery/par2_hashes.h"
#include "staging/scratch_files.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

// The sums of the recovery slices held at most: a loss beyond them is rebuilt aside.
constexpr std::int64_t kMostSums = std::int64_t{32} << 20;
// A piece's header at most: magic, length field and 9,999 characters of up to 4 bytes.
constexpr std::int64_t kHeadBytes = 64 * 1024;
constexpr std::int64_t kReadChunk = 1 << 20;

RuntimeFailure recoveryFailure(const std::string& path, const std::string& reason) {
  return RuntimeFailure("repair", path, reason, FailureKind::kDamagedPiece);
}

}  // namespace

InPassRebuild::InPassRebuild() = default;
InPassRebuild::InPassRebuild(InPassRebuild&&) noexcept = default;
InPassRebuild& InPassRebuild::operator=(InPassRebuild&&) noexcept = default;
InPassRebuild::~InPassRebuild() = default;

// The rebuild that a join's pass feeds: the set's files by their paths in the set's folder.
class ChainPassRebuild final : public PassRebuild {
 public:
  ChainPassRebuild(ChainRecovery& recovery, const recovery::SetCheck& check)
      : recovery_(recovery), repair_(recovery.read_, check) {
    const recovery::Par2Set& set = recovery.read_.set;
    for (std::size_t f = 0; f < set.files.size(); ++f) {
      byPath_.emplace(paths::join(recovery.folder_, set.files[f].name), f);
    }
    heads_.resize(set.files.size());
  }

  void setHead(std::size_t file, std::string head) { heads_.at(file) = std::move(head); }

  bool rebuilds(const std::string& path) const override {
    const auto f = byPath_.find(path);
    return f != byPath_.end() && rebuildsFile(f->second);
  }

  void hear(const std::string& path, std::int64_t offset,
            std::span<const std::byte> bytes) override {
    const auto f = byPath_.find(path);
    if (f != byPath_.end()) repair_.add(f->second, offset, bytes);
  }

  void finish(const std::function<void(const std::string& path, std::int64_t offset,
                                       std::span<const std::byte> bytes)>& take) override {
    const recovery::Par2Set& set = recovery_.read_.set;
    const std::string& folder = recovery_.folder_;
    try {
      // The files of the set that the pass did not read (the checksum file, say) are read now.
      SetFiles access(recovery_.files_, folder, [this] { recovery_.pollStop(); }, {});
      std::vector<std::byte> chunk;
      for (std::size_t f = 0; f < set.files.size(); ++f) {
        if (rebuildsFile(f) || repair_.added(f) != 0) continue;
        for (std::int64_t at = 0; at < set.files[f].length; at += kReadChunk) {
          chunk.resize(static_cast<std::size_t>(std::min(kReadChunk, set.files[f].length - at)));
          access.read(set.files[f].name, at, chunk);
          repair_.add(f, at, chunk);
        }
      }
      std::vector<recovery::Md5> md5s(set.files.size());
      repair_.finish(
          recovery_.sourceList(),
          [&](std::size_t f, std::int64_t at, std::span<const std::byte> bytes) {
            recovery_.pollStop();
            // The head the walk read must be the head of the file now rebuilt.
            const std::string& head = heads_[f];
            const auto headLength = static_cast<std::int64_t>(head.size());
            if (at < headLength) {
              const auto n = static_cast<std::size_t>(
                  std::min<std::int64_t>(headLength - at, static_cast<std::int64_t>(bytes.size())));
              if (!std::equal(bytes.begin(), bytes.begin() + n,
                              reinterpret_cast<const std::byte*>(head.data()) + at)) {
                throw recoveryFailure(paths::join(folder, set.files[f].name), mismatchWords());
              }
            }
            // The MD5, the long pole here, beside what the destination does with the bytes
            // (its own hash, the write); both only read them.
            std::thread hashing;
            try {
              hashing = std::thread([&md5 = md5s[f], bytes] { md5.update(bytes); });
            } catch (const std::system_error&) {
              md5s[f].update(bytes);  // no thread to be had
            }
            struct Join {
              std::thread& thread;
              ~Join() {
                if (thread.joinable()) thread.join();
              }
            } join{hashing};
            take(paths::join(folder, set.files[f].name), at, bytes);
          },
          1);
      for (std::size_t f : repair_.lostFiles()) {
        if (md5s[f].finish() != set.files[f].fullHash) {
          throw recoveryFailure(paths::join(folder, set.files[f].name), mismatchWords());
        }
      }
    } catch (const recovery::Par2Error& e) {
      throw recoveryFailure(folder, words::text("Cannot repair: %1").arg(e.what()));
    }
  }

 private:
  static std::string mismatchWords() {
    return words::text("The repaired file does not match the MD5 of the recovery files.");
  }

  bool rebuildsFile(std::size_t f) const {
    return std::find(repair_.lostFiles().begin(), repair_.lostFiles().end(), f) !=
           repair_.lostFiles().end();
  }

  ChainRecovery& recovery_;
  recovery::OnePassRepair repair_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::vector<std::string> heads_;  // of the lost files, as the stand-ins hold them
};

std::optional<InPassRebuild> ChainRecovery::rebuildInPass(const RecoveryCheck& checked,
                                                          ScratchFiles& scratch) {
  if (checked.sound() || !checked.repairable() || checked.misplacedFiles() > 0) return std::nullopt;
  if (checked.files.size() != read_.set.files.size()) return std::nullopt;
  if (!recovery::OnePassRepair::suits(read_, lastCheck_, kMostSums)) return std::nullopt;
  refuseUnsafeNames();
  InPassRebuild result;
  std::unique_ptr<ChainPassRebuild> rebuild;
  try {
    rebuild = std::make_unique<ChainPassRebuild>(*this, lastCheck_);
  } catch (const recovery::Par2Error& e) {
    throw recoveryFailure(folder_, words::text("Cannot repair: %1").arg(e.what()));
  }
  // The heads, rebuilt from the same bytes of every other file and of the recovery slices.
  SetFiles access(
      files_, folder_, [this] { pollStop(); },
      [&](const std::string& name) {
        RebuiltFile file;
                file.owned = scratch.create(name, &file.path);
        file.number = file.owned.number();
        return file;
      });
  std::vector<std::string> heads;
  try {
    heads = recovery::repairHeads(read_, lastCheck_, sourceList(), access, kHeadBytes, 1);
  } catch (const recovery::Par2Error& e) {
    throw recoveryFailure(folder_, words::text("Cannot repair: %1").arg(e.what()));
  }
  // A rebuilt first piece hands its permissions on to the rebuilt file, as rebuildAside's does.
  const std::optional<int> setPermissions =
      soundFilePermissions(files_, folder_, read_.set, lastCheck_.fileSound);
  for (const std::string& name : heads) {
    const auto f = static_cast<std::size_t>(
        std::find_if(read_.set.files.begin(), read_.set.files.end(),
                     [&](const recovery::SetFile& s) { return s.name == name; }) -
        read_.set.files.begin());
    RebuiltFile& written = access.rebuiltOf(name);
    const std::int64_t length = read_.set.files[f].length;
    std::string head(static_cast<std::size_t>(std::min(kHeadBytes, length)), '\0');
    files_.readAt(written.number, 0, head.data(), static_cast<std::int64_t>(head.size()));
    written.owned.truncate(length);  // the rest stays unwritten: the pass fills its place
    if (setPermissions) files_.setPermissions(written.number, *setPermissions);
    written.owned.close();
    rebuild->setHead(f, std::move(head));
    result.heads.push_back({name, written.path});
  }
  result.rebuild = std::move(rebuild);
  return result;
}

}  // namespace chain

}  // namespace tesselon
