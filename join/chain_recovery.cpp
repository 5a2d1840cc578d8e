// A chain's recovery set: found, checked and repaired through the file services.
#include "join/chain_recovery.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "join/chain_recovery_files.h"
#include "join/chain_recovery_moves.h"
#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "recovery/par2_error.h"
#include "recovery/par2_hashes.h"
#include "recovery/par2_packets.h"
#include "recovery/par2_repair.h"
#include "staging/staged_files.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

// A check is started again this many times at most when a file vanishes while it is read.
constexpr int kMostChecks = 3;

RuntimeFailure recoveryFailure(const std::string& path, const std::string& reason) {
  return RuntimeFailure("repair", path, reason, FailureKind::kDamagedPiece);
}

RuntimeFailure interruptedFailure() {
  return RuntimeFailure("repair", {}, words::text("Interrupted. Nothing was changed.").str());
}

}  // namespace

std::int64_t RecoveryCheck::lostFiles() const {
  return std::count_if(files.begin(), files.end(), [](const RecoveredFile& f) {
    return f.state != RecoveredFileState::kSound && f.foundUnder.empty();
  });
}

std::int64_t RecoveryCheck::misplacedFiles() const {
  return std::count_if(files.begin(), files.end(), [](const RecoveredFile& f) {
    return f.state != RecoveredFileState::kSound && !f.foundUnder.empty();
  });
}

// A file that is longer than the set says holds every slice, and still is not sound: the state
// of each file decides, not the lost slices alone.
bool RecoveryCheck::sound() const {
  return std::all_of(files.begin(), files.end(),
                     [](const RecoveredFile& f) { return f.state == RecoveredFileState::kSound; });
}

std::string stateWords(RecoveredFileState state) {
  switch (state) {
    case RecoveredFileState::kSound:
      break;
    case RecoveredFileState::kDamaged:
      return words::text("damaged");
    case RecoveredFileState::kMissing:
      return words::text("missing");
  }
  return {};
}

std::string stateWords(const RecoveredFile& file) {
  if (file.state == RecoveredFileState::kSound || file.foundUnder.empty()) {
    return stateWords(file.state);
  }
  return file.state == RecoveredFileState::kDamaged
             ? words::text("damaged (its content is in %1)").arg(file.foundUnder)
             : words::text("missing (its content is in %1)").arg(file.foundUnder);
}

std::string beyondRecoveryWords(const RecoveryCheck& checked) {
  return words::text(
             "%1 file (%2 slices) is lost and there are only %3 recovery slices: it "
             "cannot be repaired.",
             "%1 files (%2 slices) are lost and there are only %3 recovery slices: they "
             "cannot be repaired.",
             checked.lostFiles())
      .arg(std::to_string(checked.lostFiles()), std::to_string(checked.lostSlices),
           std::to_string(checked.recoverySlices));
}

std::string recoveryAdvice(const RecoveryCheck& checked, const std::string& firstPiecePath) {
  if (!checked.repairable()) return beyondRecoveryWords(checked);
  std::vector<std::string> can;
  if (checked.misplacedFiles() > 0) {
    can.push_back(words::text("%1 file was found under another name and can be renamed back",
                              "%1 files were found under other names and can be renamed back",
                              checked.misplacedFiles())
                      .arg(checked.misplacedFiles()));
  }
  if (checked.lostFiles() > 0) {
    can.push_back(words::text("%1 file can be rebuilt from the recovery files",
                              "%1 files can be rebuilt from the recovery files",
                              checked.lostFiles())
                      .arg(checked.lostFiles()));
  }
  // Two findings read as one sentence, the command after them.
  const std::string found = can.size() == 2 ? words::text("%1; %2").arg(can[0], can[1]).str()
                            : can.empty()   ? std::string()
                                            : can[0];
  return words::text("%1: tesselon-cli repair '%2'").arg(found, firstPiecePath);
}

std::optional<std::string> recoveryAdviceFor(FileServices& files,
                                             const std::string& firstPiecePath) {
  try {
    std::optional<ChainRecovery> recovery = ChainRecovery::findBeside(files, firstPiecePath);
    if (!recovery) return std::nullopt;
    const RecoveryCheck checked = recovery->check();
    if (checked.sound()) return std::nullopt;
    return recoveryAdvice(checked, firstPiecePath);
  } catch (const std::exception&) {
    return std::nullopt;  // advice only: the failure itself has been told
  }
}

// A recovery file read by offset, open for as long as the set is used.
class ChainRecovery::Source final : public recovery::ByteSource {
 public:
  Source(FileServices& files, const std::string& path)
      : file_(OpenFile::open(files, path, OpenMode::kBinaryRead)), size_(file_.length()) {}
  std::int64_t size() const override { return size_; }
  void readAt(std::int64_t offset, std::span<std::byte> out) const override {
    file_.readAt(offset, reinterpret_cast<char*>(out.data()),
                 static_cast<std::int64_t>(out.size()));
  }

 private:
  mutable OpenFile file_;
  std::int64_t size_;
};

ChainRecovery::ChainRecovery(FileServices& files, std::string folder)
    : files_(files), folder_(std::move(folder)) {}

std::optional<ChainRecovery> ChainRecovery::findBeside(FileServices& files,
                                                       const std::string& firstPiecePath) {
  return find(files, paths::folderOf(firstPiecePath), paths::nameOf(firstPiecePath));
}

// Where the scan of the folder's recovery files stands: the files are scanned one at a time,
// smallest first (the index file, which describes the set, before the volumes), and only until
// the set is read with as many recovery slices as the caller needs.
struct ChainRecovery::Scan {
  std::string first;
  std::vector<std::string> unscanned;  // smallest first
  std::size_t next = 0;                // the first of them not yet scanned
  std::vector<std::string> names;      // the scanned files holding packets, by source number
  std::map<std::string, std::vector<std::pair<std::size_t, recovery::ScanResult>>> bySet;
  std::string setId;  // the chain's set, once read
  // Why a set that lists the first piece could not be read, told when no other set could.
  std::optional<RuntimeFailure> refusal;
};

ChainRecovery::~ChainRecovery() = default;
ChainRecovery::ChainRecovery(ChainRecovery&&) noexcept = default;

std::optional<ChainRecovery> ChainRecovery::find(FileServices& files, const std::string& folder,
                                                 const std::string& firstName) {
  std::vector<std::string> names = files.find(folder, "*.par2", Listing::kFiles);
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::int64_t, std::string>> sized;
  for (const std::string& name : names) {
    const std::string path = paths::join(folder, name);
    if (files.isLink(path)) continue;
    sized.emplace_back(files.lengthOf(path), name);
  }
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ChainRecovery found(files, folder);
  found.scan_ = std::make_unique<Scan>();
  found.scan_->first = firstName;
  for (const auto& entry : sized) found.scan_->unscanned.push_back(entry.second);
  if (!found.scanFor(0)) return std::nullopt;
  return found;
}

bool ChainRecovery::scanFor(std::size_t slices) {
  Scan& scan = *scan_;
  auto enough = [&] {
    if (scan.setId.empty() || read_.recoverySlices.size() < slices) return false;
    // A set read without the slice checksums of a file may find them in the next file.
    return std::all_of(read_.set.files.begin(), read_.set.files.end(),
                       [](const recovery::SetFile& f) { return f.slicesKnown; });
  };
  while (!enough() && scan.next < scan.unscanned.size()) {
    const std::string name = std::move(scan.unscanned[scan.next++]);
    auto source = std::make_unique<Source>(files_, paths::join(folder_, name));
    recovery::ScanResult packets = recovery::scanPackets(*source);
    std::map<std::string, recovery::ScanResult> parts;
    for (recovery::ScannedPacket& p : packets.packets) {
      // Once the chain's set is known, the packets of other sets are of no use.
      const std::string id = p.setId.hex();
      if (scan.setId.empty() || id == scan.setId) parts[id].packets.push_back(std::move(p));
    }
    if (parts.empty()) continue;  // not a recovery file of the set at all
    const std::size_t index = sources_.size();
    sources_.push_back(std::move(source));
    scan.names.push_back(name);
    for (auto& [id, part] : parts) scan.bySet[id].emplace_back(index, std::move(part));
    assemble();
  }
  if (!scan.setId.empty()) return true;
  if (scan.refusal) throw *scan.refusal;
  return false;
}

void ChainRecovery::assemble() {
  Scan& scan = *scan_;
  for (const auto& [id, parts] : scan.bySet) {
    if (!scan.setId.empty() && id != scan.setId) continue;
    // Only a set that describes the first piece is the chain's.
    bool listsFirst = false;
    for (const auto& [index, part] : parts) {
      for (const recovery::ScannedPacket& p : part.packets) {
        const auto* d = std::get_if<recovery::FileDescriptionPacket>(&p.body);
        if (d != nullptr && d->name == scan.first) listsFirst = true;
      }
    }
    if (!listsFirst) continue;
    recovery::SetAssembler assembler;
    for (const auto& [index, part] : parts) assembler.add(index, part);
    recovery::ReadSet read;
    try {
      read = assembler.finish();
    } catch (const recovery::Par2Error& e) {
      // Perhaps only for now: the packets it lacks may stand in a file not yet scanned.
      if (!scan.refusal) {
        scan.refusal =
            recoveryFailure(paths::join(folder_, scan.names[parts.front().first]),
                            words::text("Cannot read the recovery file: %1").arg(e.what()));
      }
      continue;
    }
    const auto& setFiles = read.set.files;
    if (std::none_of(setFiles.begin(), setFiles.end(),
                     [&](const recovery::SetFile& f) { return f.name == scan.first; })) {
      continue;  // described only as a file the set does not protect
    }
    read_ = std::move(read);
    scan.setId = id;
    scan.refusal.reset();
    // The sources of other sets are let go of; the numbering stays.
    std::vector<bool> used(sources_.size(), false);
    for (const auto& [index, part] : parts) used[index] = true;
    recoveryNames_.clear();
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (used[i]) {
        recoveryNames_.push_back(scan.names[i]);
      } else {
        sources_[i].reset();
      }
    }
    std::sort(recoveryNames_.begin(), recoveryNames_.end());
    // Other sets' packets are dropped.
    for (auto it = scan.bySet.begin(); it != scan.bySet.end();) {
      it = it->first == id ? std::next(it) : scan.bySet.erase(it);
    }
    return;
  }
}

const std::vector<std::string>& ChainRecovery::recoveryFileNames() {
  scanFor(std::numeric_limits<std::size_t>::max());
  return recoveryNames_;
}

void ChainRecovery::pollStop() const {
  if (stop_ && stop_()) throw interruptedFailure();
}

RecoveryCheck ChainRecovery::check() {
  // Every recovery file is read: the check tells how many recovery slices there are in all.
  scanFor(std::numeric_limits<std::size_t>::max());
  const ReadPoll poll = [this] { pollStop(); };
  // A file that vanishes or shrinks while it is read has been moved by another run's repair,
  // which names files under the folder's lock while this one reads without it: the check starts
  // again.
  for (int attempt = 1;; ++attempt) {
    SetFiles access(files_, folder_, poll, {});
    try {
      lastCheck_ = recovery::checkSet(read_.set, access);
      break;
    } catch (const recovery::Par2Error& e) {
      throw recoveryFailure(folder_,
                            words::text("Cannot use the recovery files: %1").arg(e.what()));
    } catch (const RuntimeFailure& failure) {
      const bool moved =
          failure.kind() == FailureKind::kNotFound || failure.kind() == FailureKind::kEndedEarly;
      if (!moved || attempt >= kMostChecks) throw;
    }
  }
  RecoveryCheck result;
  for (std::size_t i = 0; i < read_.set.files.size(); ++i) {
    const std::string& name = read_.set.files[i].name;
    RecoveredFile file{name, RecoveredFileState::kSound, {}};
    if (!lastCheck_.fileSound[i]) {
      const bool present = !recovery::unsafeNameReason(read_.set.files[i].name) &&
                           files_.exists(paths::join(folder_, name));
      file.state = present ? RecoveredFileState::kDamaged : RecoveredFileState::kMissing;
    }
    result.files.push_back(file);
  }
  // The files whose bytes stand under another name of the set are moved, not rebuilt.
  holderVersions_.clear();
  std::vector<bool> found(read_.set.files.size(), false);
  for (const MisplacedFile& m :
       findMisplaced(files_, folder_, read_.set, lastCheck_.fileSound, poll)) {
    const std::string& holder = read_.set.files[m.holder].name;
    result.files[m.file].foundUnder = holder;
    holderVersions_[holder] = m.version;
    found[m.file] = true;
  }
  result.lostSlices =
      static_cast<std::int64_t>(withWhole(read_.set, lastCheck_, found).lostSlices.size());
  result.recoverySlices = static_cast<std::int64_t>(read_.recoverySlices.size());
  return result;
}

std::optional<RecoveryCheck> ChainRecovery::presume(const std::vector<std::string>& suspects) {
  SetFiles access(files_, folder_, [this] { pollStop(); }, {});
  recovery::SetCheck presumed;
  RecoveryCheck result;
  for (const recovery::SetFile& f : read_.set.files) {
    const std::string& name = f.name;
    const std::optional<std::int64_t> size = access.sizeOf(f.name);
    const bool lost =
        std::find(suspects.begin(), suspects.end(), name) != suspects.end() || size != f.length;
    presumed.fileSound.push_back(!lost);
    RecoveredFile file{name, RecoveredFileState::kSound, {}};
    if (lost) {
      file.state = size ? RecoveredFileState::kDamaged : RecoveredFileState::kMissing;
      for (std::int64_t s = 0; s < recovery::slicesOf(f.length, read_.set.sliceSize); ++s) {
        presumed.lostSlices.push_back(f.firstSlice + s);
      }
    }
    result.files.push_back(file);
  }
  for (const std::string& suspect : suspects) {
    if (std::none_of(result.files.begin(), result.files.end(),
                     [&](const RecoveredFile& f) { return f.name == suspect; })) {
      return std::nullopt;
    }
  }
  if (presumed.lostSlices.empty() && result.sound()) return std::nullopt;
  scanFor(presumed.lostSlices.size());
  lastCheck_ = std::move(presumed);
  holderVersions_.clear();
  result.lostSlices = static_cast<std::int64_t>(lastCheck_.lostSlices.size());
  result.recoverySlices = static_cast<std::int64_t>(read_.recoverySlices.size());
  return result;
}

bool ChainRecovery::holdsSetFile(const std::string& name) {
  const auto file = std::find_if(read_.set.files.begin(), read_.set.files.end(),
                                 [&](const recovery::SetFile& f) { return f.name == name; });
  if (file == read_.set.files.end()) return false;
  return FileContent(files_, paths::join(folder_, name)).holds(*file);
}

void ChainRecovery::refuseUnsafeNames() const {
  for (const recovery::SetFile& f : read_.set.files) {
    if (auto reason = recovery::unsafeNameReason(f.name)) {
      throw recoveryFailure(folder_,
                            words::text("The recovery files name a file outside this folder, or an "
                                        "invalid name: %1")
                                .arg(*reason));
    }
  }
}

std::vector<std::string> ChainRecovery::rebuildLost(
    const RecoveryCheck& checked, SetFiles& access,
    std::vector<std::pair<std::size_t, std::string>>& moved) {
  std::vector<bool> isMoved(read_.set.files.size(), false);
  for (std::size_t i = 0; i < checked.files.size(); ++i) {
    const RecoveredFile& f = checked.files[i];
    if (f.state == RecoveredFileState::kSound || f.foundUnder.empty()) continue;
    moved.emplace_back(i, f.foundUnder);
    isMoved[i] = true;
    access.readFrom(read_.set.files[i].name, f.foundUnder);
  }
  const recovery::SetCheck rest = withWhole(read_.set, lastCheck_, isMoved);
  if (std::find(rest.fileSound.begin(), rest.fileSound.end(), false) == rest.fileSound.end()) {
    return {};
  }
  try {
    return recovery::repairSet(read_, rest, sourceList(), access, 0);
  } catch (const recovery::Par2Error& e) {
    throw recoveryFailure(folder_, words::text("Cannot repair: %1").arg(e.what()));
  }
}

RepairResult ChainRecovery::repair(const RecoveryCheck& checked, bool flush) {
  RepairResult result;
  if (checked.sound()) return result;
  if (!checked.repairable()) throw recoveryFailure(folder_, beyondRecoveryWords(checked));
  if (checked.files.size() != read_.set.files.size()) {
    throw recoveryFailure(folder_,
                          words::text("The check of the recovery files is not this set's."));
  }
  refuseUnsafeNames();
  for (const RecoveredFile& f : checked.files) {
    const std::string path = paths::join(folder_, f.name);
    if (f.state != RecoveredFileState::kSound && files_.isFolder(path) && !files_.isLink(path)) {
      throw RuntimeFailure("repair", path,
                           words::text("A folder of the same name stands there: the file "
                                       "cannot be put there.")
                               .str(),
                           FailureKind::kExists);
    }
  }
  runfiles::removeLeftovers(files_, folder_);

  // The files found under another name are moved there (holder, own name); the rest are rebuilt.
  // Until the names are given, a rebuild reads each of the moved files under its holder's name.
  const ReadPoll poll = [this] { pollStop(); };
  StagedFiles staged(files_, folder_, flush);
  SetFiles access(files_, folder_, poll, [&](const std::string& name) {
    return RebuiltFile{staged.create(name), {}, {}};
  });
  std::vector<std::pair<std::size_t, std::string>> found;
  const std::vector<std::string> rebuilt = rebuildLost(checked, access, found);
  std::vector<std::pair<std::string, std::string>> moves;
  std::set<std::string> holders;
  for (const auto& [i, holder] : found) {
    moves.emplace_back(holder, checked.files[i].name);
    holders.insert(holder);
  }
  // Where a file of the set stands until the names are given.
  auto pathNow = [&](const std::string& name) {
    for (const auto& [holder, own] : moves) {
      if (own == name) return paths::join(folder_, holder);
    }
    return paths::join(folder_, name);
  };

  // Every rebuilt file read back: its MD5 must be the set's, and its SHA-256 the split's where
  // a checksum file of the set lists it.
  const RebuiltProof proof =
      verifyRebuilt(files_, folder_, read_.set, rebuilt, access, poll, pathNow);
  // A rebuilt file takes the permissions of the damaged file it replaces, or else those that the
  // split gives its kind: a sound file's of the set without the run bits (the split gives its
  // pieces the source's), and the run bits for a restore script of the POSIX shell. A moved
  // file keeps its own.
  const std::optional<int> setPermissions =
      soundFilePermissions(files_, folder_, read_.set, lastCheck_.fileSound);
  for (const std::string& name : rebuilt) {
    const FileNumber number = access.rebuiltOf(name).number;
    // The file under the name is the damaged one unless it holds another's bytes and moves.
    const std::optional<int> own =
        holders.count(name) ? std::nullopt : permissionsOfFile(files_, paths::join(folder_, name));
    if (own || setPermissions) files_.setPermissions(number, own ? *own : *setPermissions);
    if (!own && proof.scripts.count(name)) files_.makeExecutable(number);
    staged.close(number);
  }
  pollStop();  // the last moment to stop: once the names are given, the repair finishes

  // Under the folder's naming lock, so that no other run names a file between the last look and
  // the names: a file under a name to be given that another run has repaired meanwhile is left
  // as it is; the damaged files step aside, each under a name of its own; the moved files and
  // the rebuilt ones take their names. On any failure every file goes back where it was.
  NameMoves names(files_, folder_);
  try {
    const std::unique_ptr<FolderLock> naming = files_.lockFolder(folder_);
    std::vector<std::pair<std::string, std::string>> pending;
    std::set<std::string> pendingHolders;
    for (const auto& move : moves) {
      // Named, not bound: the lambdas below capture them (clang 14 cannot capture a binding).
      const std::string& holder = move.first;
      const std::string& own = move.second;
      if (holdsSetFile(own)) continue;
      // The holder must still be the file whose bytes were found, unchanged since.
      const std::string holderPath = paths::join(folder_, holder);
      bool unchanged = false;
      bestEffort([&] {
        OpenFile open = OpenFile::open(files_, holderPath, OpenMode::kBinaryRead);
        const auto version = holderVersions_.find(holder);
        unchanged = version != holderVersions_.end() &&
                    files_.contentVersion(open.number()) == version->second;
      });
      const auto file = std::find_if(read_.set.files.begin(), read_.set.files.end(),
                                     [&](const recovery::SetFile& f) { return f.name == own; });
      if (!unchanged && !FileContent(files_, holderPath).holds(*file)) {
        throw recoveryFailure(holderPath,
                              words::text("The file changed during the repair. Repair again."));
      }
      pending.emplace_back(holder, own);
      pendingHolders.insert(holder);
    }
    std::vector<std::string> owns;
    for (const auto& [holder, own] : pending) owns.push_back(own);
    bool anyToName = false;
    for (const std::string& name : rebuilt) {
      const std::string& own = name;
      const std::string path = paths::join(folder_, own);
      if (!pendingHolders.count(own) && (files_.exists(path) || files_.isLink(path)) &&
          holdsSetFile(name)) {
        continue;  // another run's repair: the same bytes, left as they are
      }
      anyToName = true;
      owns.push_back(own);
    }
    for (const std::string& own : owns) {
      const std::string path = paths::join(folder_, own);
      if (pendingHolders.count(own) || (!files_.exists(path) && !files_.isLink(path))) continue;
      result.keptAside.emplace_back(own, names.keepAside(own));
    }
    placeMisplaced(names, pending);
    result.renamed = pending;
    if (anyToName) {
      staged.commit();
      result.rebuilt = rebuilt;
    } else if (!names.empty() && flush) {
      files_.flushFolder(folder_);
    }
  } catch (...) {
    names.undo();
    throw;
  }
  return result;
}

std::vector<const recovery::ByteSource*> ChainRecovery::sourceList() const {
  std::vector<const recovery::ByteSource*> sources;
  for (const auto& s : sources_) sources.push_back(s.get());
  return sources;
}

}  // namespace chain

}  // namespace tesselon
