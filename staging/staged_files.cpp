// Staged output with a commit that is undone on failure.
#include "staging/staged_files.h"

#include <cerrno>
#include <iterator>
#include <stdexcept>

#include "platform/best_effort.h"
#include "platform/case_folding.h"
#include "platform/commit_journal.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "words/translation.h"

namespace tesselon {

StagedFiles::StagedFiles(FileServices& files, std::string folder, StagingOptions options)
    : files_(files),
      folder_(std::move(folder)),
      options_(std::move(options)),
      flush_(options_.flush) {}

StagedFiles::~StagedFiles() {
  if (!committed_) discard();
}

std::string StagedFiles::pathOf(const std::string& name) const {
  return paths::join(folder_, name);
}

std::string StagedFiles::hiddenPath(const std::string& name, const char* kind, size_t index,
                                    int attempt) const {
  // Named after the file so a leftover explains itself; a name cut to fit the file system's
  // limit keeps its place in the run in the tag, so that cut names stay apart.
  const std::string tag = std::to_string(attempt);
  if (runfiles::keptName(name, tag, kind) == name) {
    return pathOf(runfiles::hiddenName(name, tag, kind));
  }
  return pathOf(runfiles::hiddenName(name, std::to_string(index) + '-' + tag, kind));
}

std::string StagedFiles::freeHiddenPath(const std::string& name, const char* kind,
                                        size_t index) const {
  for (int attempt = 0;; ++attempt) {
    std::string candidate = hiddenPath(name, kind, index, attempt);
    if (!files_.exists(candidate) || attempt >= kMostAttempts) return candidate;
  }
}

std::string StagedFiles::atHiddenPath(const std::string& name, const char* kind, size_t index,
                                      const std::function<void(const std::string& path)>& act) {
  // The step itself refuses a taken name, so no look-up goes before it; only after a refusal
  // does a look-up tell a leftover under that name from a folder that cannot be written.
  for (int attempt = 0;; ++attempt) {
    std::string path = hiddenPath(name, kind, index, attempt);
    try {
      act(path);
      path.shrink_to_fit();  // kept for every staged file until the commit: no room to spare
      return path;
    } catch (const RuntimeFailure&) {
      if (!files_.exists(path) || attempt >= kMostAttempts) throw;
    }
  }
}

void StagedFiles::createHidden(Entry& entry) {
  entry.stagedPath =
      atHiddenPath(entry.name, "part", entries_.size(), [&](const std::string& path) {
        entry.file = OpenFile::open(files_, path, OpenMode::kBinaryNew);
      });
}

FileNumber StagedFiles::create(const std::string& name, Role role) {
  Entry entry;
  entry.name = name;
  entry.role = role;
  for (;;) {
    try {
      if (unnamedFiles_) {
        std::optional<OpenFile> unnamed = OpenFile::openUnnamed(files_, pathOf(name));
        unnamedFiles_ = unnamed.has_value();
        if (unnamed) entry.file = std::move(*unnamed);
      }
      if (!entry.file.isOpen()) createHidden(entry);
      break;
    } catch (const RuntimeFailure& failure) {
      // Every file without a name stays open until the commit: at the limit of open files, the
      // written ones are given hidden names and closed, and the run goes on. (Files flushed each
      // by itself stay open to be flushed: they are few.)
      if (failure.kind() != FailureKind::kTooManyOpen ||
          options_.flushScope == FlushScope::kEachFile || !spill()) {
        throw;
      }
    }
  }
  entries_.push_back(std::move(entry));
  return entries_.back().file.number();
}

bool StagedFiles::spill() {
  bool freed = false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.file.isOpen() || !e.written || !e.stagedPath.empty()) continue;
    e.stagedPath =
        atHiddenPath(e.name, "part", i, [&](const std::string& path) { e.file.nameUnnamed(path); });
    e.file.close();  // its data is flushed with the others' before any name appears
    freed = true;
  }
  return freed;
}

void StagedFiles::close(FileNumber number) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->file.isOpen() || it->file.number() != number) continue;
    it->written = true;
    if (it->stagedPath.empty() || options_.flushScope == FlushScope::kEachFile) return;
    it->file.close();
    return;
  }
}

void StagedFiles::readAt(const std::string& name, std::int64_t offset, char* data,
                         std::int64_t size) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->name != name) continue;
    if (it->file.isOpen()) {
      files_.readAt(it->file.number(), offset, data, size);
      return;
    }
    // One handle for the hidden files: reads through it take turns.
    const std::lock_guard<std::mutex> lock(readBackLock_);
    if (readBackPath_ != it->stagedPath || !readBack_.isOpen()) {
      readBack_.closeQuietly();  // only read
      readBackPath_.clear();
      readBack_ = OpenFile::open(files_, it->stagedPath, OpenMode::kBinaryRead);
      readBackPath_ = it->stagedPath;
    }
    readBack_.readAt(offset, data, size);
    return;
  }
  throw std::logic_error("StagedFiles::readAt: no such file");
}

void StagedFiles::moveAside(Entry& e) {
  if (e.movedAside) return;
  const std::string target = pathOf(e.name);
  if (!files_.exists(target)) return;
  if (files_.isFolder(target) && !files_.isLink(target)) {
    throw RuntimeFailure("split", target,
                         words::text("A folder of the same name stands there: the file cannot "
                                     "be put there."),
                         FailureKind::kExists);
  }
  if (e.asidePath.empty()) {
    e.asidePath = freeHiddenPath(e.name, "old", static_cast<size_t>(&e - entries_.data()));
  }
  files_.rename(target, e.asidePath);
  e.movedAside = true;
}

void StagedFiles::planMoves() {
  // One listing tells which names are taken: a commit into a folder of free names costs no
  // look-up per file.
  std::set<std::string> taken;
  for (const std::string& n : files_.find(folder_, "*", Listing::kFilesAndFolders)) {
    taken.insert(casefold::folded(n));
  }
  std::set<std::string> given;
  for (const Entry& e : entries_) given.insert(casefold::folded(e.name));
  std::vector<commitjournal::Entry> record;
  bool moves = false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    commitjournal::Entry r{commitjournal::Entry::Kind::kNamed, e.name, {}, 0};
    r.length = e.file.isOpen() ? e.file.length() : files_.lengthOf(e.stagedPath);
    if (taken.contains(casefold::folded(e.name)) && files_.exists(pathOf(e.name))) {
      if (files_.isFolder(pathOf(e.name)) && !files_.isLink(pathOf(e.name))) {
        throw RuntimeFailure(
            "split", pathOf(e.name),
            words::text("A folder of the same name stands there: the file cannot be put there."),
            FailureKind::kExists);
      }
      e.asidePath = freeHiddenPath(e.name, "old", i);
      r.aside = paths::nameOf(e.asidePath);
      moves = true;
    }
    record.push_back(r);
  }
  retiring_.clear();
  if (retired_) {
    std::set<std::string> seen;
    for (const std::string& name : retired_(given)) {
      const std::string path = pathOf(name);
      if (given.contains(casefold::folded(name)) || seen.contains(casefold::folded(name))) continue;
      if (files_.isLink(path) || !files_.isFile(path)) continue;
      seen.insert(casefold::folded(name));
      Retired r{name, freeHiddenPath(name, "old", entries_.size() + retiring_.size()), false};
      record.push_back({commitjournal::Entry::Kind::kRetired, name, paths::nameOf(r.asidePath)});
      retiring_.push_back(std::move(r));
      moves = true;
    }
  }
  if (moves && !entries_.empty()) {
    record_ = commitjournal::write(files_, folder_, entries_.front().name, record);
  }
}

void StagedFiles::place(Entry& e) {
  const std::string target = pathOf(e.name);
  // Most names are free: the naming is tried first and the name looked at only when it is
  // refused, so that a commit costs one naming per file.
  auto name = [&] {
    if (e.stagedPath.empty()) {
      e.file.nameUnnamed(target);
    } else {
      files_.rename(e.stagedPath, target);
    }
  };
  given_[e.name] = e.name;
  try {
    name();
  } catch (const RuntimeFailure&) {
    if (!files_.exists(target) || e.movedAside) throw;
    moveAside(e);
    name();
  }
  e.placedName = e.name;
  e.placed = true;
}

void StagedFiles::placeBeside(Entry& e) {
  // Another run may take a name between the look and the naming: the naming itself refuses a
  // taken name, and the next name is tried then.
  const std::string names[] = {e.name, e.name + options_.backupSuffix};
  for (size_t i = 0; i < std::size(names); ++i) {
    const bool last = i + 1 == std::size(names);
    const std::string target = pathOf(names[i]);
    if (!last && files_.exists(target)) continue;
    given_[e.name] = names[i];
    try {
      if (e.stagedPath.empty()) {
        e.file.nameUnnamed(target);
      } else {
        files_.rename(e.stagedPath, target);
      }
    } catch (const RuntimeFailure& failure) {
      if (failure.kind() == FailureKind::kExists && !last) continue;
      throw;
    }
    e.placedName = names[i];
    e.placed = true;
    return;
  }
}

void StagedFiles::commitReplacing() {
  // A commit that a dead run left half done is undone before this one looks at the names.
  commitjournal::undoDeadCommits(files_, folder_);
  planMoves();
  // Entry points of an earlier run go first, then the files retired and the earlier files
  // under the other names, and the new entry points are named last.
  for (Entry& e : entries_) {
    if (e.role == Role::kEntryPoint) moveAside(e);
  }
  for (Retired& r : retiring_) {
    files_.rename(pathOf(r.name), r.asidePath);
    r.movedAside = true;
  }
  for (Entry& e : entries_) {
    if (e.role == Role::kPlain && !e.asidePath.empty()) moveAside(e);
  }
  for (Role role : {Role::kPlain, Role::kEntryPoint}) {
    for (Entry& e : entries_) {
      if (e.role == role) place(e);
    }
  }
}

void StagedFiles::commitBeside() {
  // Nothing is replaced, so nothing moves aside and no record is needed; entry points are still
  // named last.
  for (Role role : {Role::kPlain, Role::kEntryPoint}) {
    for (Entry& e : entries_) {
      if (e.role == role) placeBeside(e);
    }
  }
}

void StagedFiles::commit() {
  // Another run committing into this folder at the same time would interleave its names with
  // ours, each moving the other's files aside: a chain of both. The names are given, and taken
  // back on a failure, under the folder's naming lock, so one run's set comes wholly after the
  // other's. A commit that replaces nothing (kBackupName) needs no lock: it moves nothing aside,
  // and each of its namings refuses a name another run has given.
  std::unique_ptr<FolderLock> naming;
  readBack_.closeQuietly();
  readBackPath_.clear();
  const bool eachFile = options_.flushScope == FlushScope::kEachFile;
  try {
    if (eachFile) {
      // Few files, each open until named: each flushed by itself.
      for (Entry& e : entries_) {
        if (flush_) e.file.flush();
      }
    } else {
      // Many files: the hidden ones closed to free their numbers, then one flush for them all.
      for (Entry& e : entries_) {
        if (e.file.isOpen() && !e.stagedPath.empty()) close(e.file.number());
      }
      if (flush_ && !entries_.empty()) files_.flushFileSystem(folder_);
    }
    if (options_.taken == TakenName::kBackupName) {
      commitBeside();
    } else {
      naming = files_.lockFolder(folder_);
      commitReplacing();
    }
    if (flush_ || !record_.empty()) files_.flushFolder(folder_);
    // A write that the system reports only at the close fails the commit here, names and all.
    if (eachFile) {
      for (Entry& e : entries_) e.file.close();
    }
  } catch (const RuntimeFailure&) {
    discard();
    throw;
  }
  committed_ = true;
  // Every new name stands: the record goes, and with it the way back; then the earlier files.
  if (!record_.empty()) commitjournal::finish(files_, record_);
  record_.clear();
  // A leftover here loses nothing, and a later run clears it.
  for (Entry& e : entries_) {
    e.file.closeQuietly();
    if (e.movedAside) bestEffort([&] { files_.remove(e.asidePath); });
  }
  for (Retired& r : retiring_) {
    if (r.movedAside) bestEffort([&] { files_.remove(r.asidePath); });
  }
}

void StagedFiles::discard() {
  readBack_.closeQuietly();
  readBackPath_.clear();
  bool allBack = true;  // every earlier file moved aside stands under its name again
  for (Retired& r : retiring_) {
    if (!r.movedAside) continue;
    bestEffort([&] {
      files_.rename(r.asidePath, pathOf(r.name));
      r.movedAside = false;
    });
    allBack = allBack && !r.movedAside;
  }
  retiring_.clear();
  // Undo in reverse order; each step is tried on its own so that one failure stops no other.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& e = *it;
    if (e.placed) {
      bestEffort([&] {
        if (e.stagedPath.empty()) {
          files_.remove(pathOf(e.placedName));
        } else {
          files_.rename(pathOf(e.placedName), e.stagedPath);
        }
        e.placed = false;
      });
    }
    if (e.movedAside && !e.placed) {
      bestEffort([&] {
        files_.rename(e.asidePath, pathOf(e.name));
        e.movedAside = false;
      });
    }
    allBack = allBack && !e.movedAside;
    e.file.closeQuietly();  // a file without a name vanishes with it
    if (!e.placed && !e.stagedPath.empty()) {
      bestEffort([&] {
        if (files_.exists(e.stagedPath)) files_.remove(e.stagedPath);
      });
    }
  }
  entries_.clear();
  // Put back wholly, the record has nothing left to undo; else it stays for the next run.
  if (!record_.empty() && allBack) commitjournal::finish(files_, record_);
  record_.clear();
}

std::string StagedFiles::finalPathOf(const std::string& stagedPath) const {
  for (const Entry& e : entries_) {
    if (!e.stagedPath.empty() && e.stagedPath == stagedPath) {
      return pathOf(e.placedName.empty() ? e.name : e.placedName);
    }
  }
  return {};
}

}  // namespace tesselon
