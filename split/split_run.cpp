// The shared split steps.
#include "split/split_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "chain/chain_names.h"
#include "integrity/file_hashing.h"
#include "platform/best_effort.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "split/checksum_observer.h"
#include "split/earlier_set.h"
#include "split/piece_naming.h"
#include "split/piece_observer.h"
#include "split/size_text.h"
#include "staging/copy_pipeline.h"
#include "staging/staged_files.h"
#include "words/translation.h"

namespace tesselon {

std::string SplitPlan::pieceName(std::int64_t n) const {
  return naming::pieceFileName(prefix, n, extension);
}

namespace {

std::string trimmedLocation(const std::string& location) {
  // One final separator goes; a root keeps its own ("//" becomes "/", "C:\\" becomes "C:\").
  if (location.ends_with(paths::kSeparator)) return location.substr(0, location.size() - 1);
  return location;
}

// What can be split: an ordinary file, whose length tells how much there is to read. A FIFO, a
// device or standard input (/dev/stdin) has no such length and would read as empty: it is refused
// here, for the window and the command line alike.
void checkSourceKind(FileServices& files, const std::string& source) {
  if (files.isFile(source)) return;
  throw RuntimeFailure("split", source,
                       words::text("Not a regular file: it cannot be split (a pipe, a device "
                                   "or standard input cannot be split)."));
}

// The failure of a split whose source changed while it was read: its pieces and its checksums
// could not agree with each other.
RuntimeFailure sourceChanged(const std::string& source) {
  return RuntimeFailure("split", source,
                        words::text("The file changed while it was split. No pieces were "
                                    "made. Split it again when it does not change."));
}

SplitPlan makePlan(FileServices& files, const SplitSettings& settings) {
  if (settings.source.empty()) {
    throw RuntimeFailure("split", {}, words::text("No file to split is chosen."));
  }
  if (settings.outputLocation.empty()) {
    throw RuntimeFailure("split", {}, words::text("No output location is set."));
  }
  SplitPlan plan;
  plan.pieceBytes = sizetext::pieceBytes(settings.sizeText);
  plan.fileLength = files.lengthOf(settings.source);
  checkSourceKind(files, settings.source);
  plan.prefix = settings.prefix;
  plan.extension = settings.extension;
  plan.baseName = settings.baseName;
  return plan;
}

// Worker threads for the piece data: pieces large enough that handing them over costs little
// next to copying them, and file services that copy on several threads at once. Where the
// observers hash every piece several ways (the recovery files), more workers share that.
int copyWorkers(FileServices& files, const SplitPlan& plan, bool heavyObservers) {
  constexpr std::int64_t kSmallestParallelPiece = 64 * 1024;
  const int mostWorkers = heavyObservers ? 8 : 4;
  if (plan.pieceBytes < kSmallestParallelPiece || files.concurrentCopies() < 2) return 0;
  return static_cast<int>(
      std::min<std::int64_t>({mostWorkers, files.concurrentCopies(), plan.pieces + 1}));
}

// The source's digest, taken in one pass front to back beside the copies: on a thread of its
// own where the file services read on several threads at once (concurrentCopies()), otherwise
// on the calling thread when the digest is asked for.
class SourceDigest {
 public:
  SourceDigest(FileServices& files, FileNumber source, std::int64_t length)
      : files_(files), source_(source), length_(length) {
    if (files.concurrentCopies() < 2) return;
    try {
      thread_ = std::thread([this] { take(); });
    } catch (const std::system_error&) {
      // No thread to be had: the digest is taken when it is asked for.
    } catch (const std::bad_alloc&) {
    }
  }
  ~SourceDigest() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  integrity::Digest get() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      take();
    }
    if (failure_) std::rethrow_exception(failure_);
    return digest_;
  }

 private:
  void take() {
    try {
      // Where the services read on several threads, the next chunk is read while this one is
      // hashed: the pass costs the hashing alone, and a failed split stops it early.
      digest_ = files_.concurrentCopies() >= 2
                    ? integrity::hashOpenFileRangeReadingAhead(files_, source_, 0, length_, stop_)
                    : integrity::hashOpenFileRange(files_, source_, 0, length_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  FileServices& files_;
  const FileNumber source_;
  const std::int64_t length_;
  std::atomic<bool> stop_ = false;
  integrity::Digest digest_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// True when the open `source` no longer has the content version `version`; false also when
// that cannot be told.
bool changedSince(FileServices& files, const OpenFile& source, const std::string& version) {
  try {
    return files.contentVersion(source.number()) != version;
  } catch (const RuntimeFailure&) {
    return false;
  }
}

// Writes every piece of `plan` from the open `source`, then the companions and the observers'
// files (the checksum file, the recovery files: split/piece_observer.h), and commits them;
// `source` is closed before the commit. The observers see each piece's bytes once, from the
// buffer of the worker that writes it, and choose their names once the pieces are written: as late
// as can be, so that a file another run puts there meanwhile is not taken for free. `version` is
// the source's content version taken before its first byte was read: a source that changed while it
// was read fails the split. Every file written takes the source's permission bits (within the
// user's file-creation mask), so that a private file does not give pieces that anyone may read.
struct WrittenNames {
  std::string checksum;
  std::vector<std::string> recovery;
};

WrittenNames writePieces(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                         const SplitPlan& plan, const std::vector<std::string>& setNames,
                         OpenFile& source, const std::string& version,
                         const SplitProgress& progress) {
  const int permissions = files.permissionsOf(source.number());
  StagedFiles staged(files, plan.outputFolder, settings.flush);
  auto create = [&](const std::string& name, StagedFiles::Role role) {
    const FileNumber out = staged.create(name, role);
    files.setPermissions(out, permissions);
    return out;
  };
  // Each piece file's length, header and data, before the first is written: the recovery
  // files' slice is the largest.
  std::vector<std::int64_t> pieceLengths;
  pieceLengths.reserve(static_cast<size_t>(plan.pieces + 1));
  for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) {
    pieceLengths.push_back(std::ssize(form.header(plan, n)) + plan.bytesOf(n));
  }
  // Declared after `staged` and before the copies, so that no worker still feeds them when they
  // go, and nothing of theirs is written once the staged files are discarded.
  std::optional<ChecksumObserver> checksum;
  std::optional<RecoveryObserver> recovery;
  std::vector<PieceObserver*> observers;
  if (settings.checksum) observers.push_back(&checksum.emplace(files, plan));
  if (settings.recovery.any()) {
    observers.push_back(&recovery.emplace(files, plan, pieceLengths,
                                          settings.recovery.slicesFor(plan.pieces + 1),
                                          settings.mostFileBytes));
  }
  const bool sourceDigestWanted = std::any_of(
      observers.begin(), observers.end(), [](PieceObserver* o) { return o->wantsSourceDigest(); });
  std::optional<SourceDigest> sourceDigest;
  if (sourceDigestWanted) sourceDigest.emplace(files, source.number(), plan.fileLength);
  const int workers = copyWorkers(files, plan, recovery.has_value());
  // A few pieces are under way at once, and they are closed and reported in order.
  CopyPipeline copies(files, workers, std::max<size_t>(1, 2 * workers));
  try {
    // The length is taken again from the open file: the split cuts what it reads.
    if (source.length() != plan.fileLength) {
      throw RuntimeFailure("split", settings.source,
                           words::text("The file's size changed while it was split."));
    }
    // Each piece's header is written here and its data copied by the pipeline.
    for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) {
      // The first piece is where a rebuild starts: it is named last (staging/staged_files.h).
      FileNumber out = create(plan.pieceName(n),
                              n == 1 ? StagedFiles::Role::kEntryPoint : StagedFiles::Role::kPlain);
      // Shared by the job's observers, which outlive the loop's turn.
      const auto header = std::make_shared<const std::string>(form.header(plan, n));
      files.writeBytes(out, *header);
      // The write-back starts as each piece's data is in (its header shares the first page).
      CopyQueue::Job job{source.number(),     (n - 1) * plan.pieceBytes, out,
                         std::ssize(*header), plan.bytesOf(n),           settings.flush};
      if (!observers.empty()) {
        // The piece file as written, header and data, for every observer: the header first,
        // on the worker as the data, then each chunk of the data from the worker's buffer as
        // it is written, so that no piece is read back for them.
        auto observe = [&observers, n](std::int64_t at, std::span<const std::byte> bytes) {
          for (PieceObserver* o : observers) o->add(n, at, bytes);
        };
        // The header's bytes are shared, not copied, and outlive the loop's own.
        auto headerOf = [header] {
          return std::as_bytes(std::span(header->data(), header->size()));
        };
        job.observe = [observe, headerOf](std::int64_t at, std::span<const std::byte> bytes) {
          if (const auto lead = headerOf(); !lead.empty() && at == std::ssize(lead)) {
            observe(0, lead);
          }
          observe(at, bytes);
        };
        job.then = [&observers, observe, headerOf, n, data = plan.bytesOf(n)] {
          // A piece of no data is its header alone.
          if (const auto lead = headerOf(); data == 0 && !lead.empty()) observe(0, lead);
          for (PieceObserver* o : observers) o->pieceDone(n);
        };
      }
      copies.add(job, [&staged, &progress, &plan, n, out] {
        staged.close(out);
        if (n <= plan.pieces && progress) progress(n, plan.pieces);
      });
    }
    copies.finish();
    // Every read of the source is over: the pieces and the digest agree with each other only
    // when the source stayed as it was from before the first read to after the last.
    std::optional<integrity::Digest> whole;
    if (sourceDigest) whole = sourceDigest->get();
    if (files.contentVersion(source.number()) != version) throw sourceChanged(settings.source);
    // A user starts a rebuild from any file beside the pieces: entry points, named last.
    SplitSet set{
        plan,
        pieceLengths,
        whole ? &*whole : nullptr,
        setNames,
        form.companions(plan, whole ? &*whole : nullptr),
        [&](const std::string& name) { return create(name, StagedFiles::Role::kEntryPoint); },
        staged};
    source.close();  // only read: closing it before the commit keeps the commit the end
    commitSet(files, set, observers);
    return {checksum ? checksum->name() : std::string(),
            recovery ? recovery->names() : std::vector<std::string>()};
  } catch (const RuntimeFailure& failure) {
    copies.cancel();
    // A source cut short while it was read ends a read early: that is the change to report.
    if (failure.kind() == FailureKind::kEndedEarly && failure.path() == settings.source &&
        changedSince(files, source, version)) {
      throw sourceChanged(settings.source);
    }
    // The user knows a piece by its own name, not by the hidden name it was written under.
    std::string shown = staged.finalPathOf(failure.path());
    if (shown.empty()) throw;
    throw failure.withPath(shown);
  } catch (...) {
    copies.cancel();
    throw;
  }
}

}  // namespace

void commitSet(FileServices& files, SplitSet& set, const std::vector<PieceObserver*>& observers) {
  const SplitPlan& plan = set.plan;
  StagedFiles& staged = set.staged;
  for (PieceObserver* o : observers) o->addCompanions(set);
  for (const CompanionFile& c : set.companions) {
    FileNumber out = set.create(c.name);
    files.writeBytes(out, c.content);
    if (c.executable) files.makeExecutable(out);
    staged.close(out);
  }
  for (PieceObserver* o : observers) o->writeFiles(set);
  // The set that stood under these names goes with the commit, wholly: its pieces and
  // companion files that the new names do not replace are taken away in the same commit, so
  // that no half of it stays beside the new set.
  // A set of the same file under other piece names whose restore scripts the new ones replace
  // goes too: without them it would be half a set.
  staged.retire([&](const std::set<std::string>& given) {
    std::vector<std::string> retired;
    const std::unordered_set<std::string> spared(given.begin(), given.end());
    const std::string& folder = plan.outputFolder;
    const std::string firstPiece = plan.pieceName(1);
    std::optional<EarlierSet> earlier = findEarlierSet(files, folder, firstPiece, spared);
    if (earlier && earlier->proven) retired = earlier->files;
    for (const CompanionFile& c : set.companions) {
      for (const EarlierSet& other : findSetsOfScript(files, folder, c.name, firstPiece, spared)) {
        retired.insert(retired.end(), other.files.begin(), other.files.end());
      }
    }
    return retired;
  });
  staged.commit();
}

void fillOutputFolder(FileServices& files, const SplitPlan& plan,
                      const std::function<void()>& fill) {
  // A link under the folder's name could lead the pieces anywhere; the user is told instead.
  if (files.isLink(plan.outputFolder)) {
    throw RuntimeFailure("split", plan.outputFolder,
                         words::text("A symbolic link: no pieces are made where it leads."));
  }
  // Another run may make the folder at the same moment: its folder is as good as ours. A run
  // holds the folder while it fills it, so that no other run's clean-up takes it away.
  bool madeFolder = false;
  try {
    madeFolder = files.holdFolder(plan.outputFolder);
  } catch (const RuntimeFailure& failure) {
    if (failure.kind() != FailureKind::kExists) throw;
    throw RuntimeFailure("split", plan.outputFolder,
                         words::text("A file of the same name stands there: the folder cannot "
                                     "be made."));
  }
  try {
    runfiles::removeLeftovers(files, plan.outputFolder);
    fill();
  } catch (...) {
    // A folder the split made and could not fill goes again, as far as it is still empty,
    // still the one it made, and no other run holds it; else it is only let go of.
    if (madeFolder) bestEffort([&] { files.removeFolder(plan.outputFolder); });
    files.releaseFolder(plan.outputFolder);
    throw;
  }
  files.releaseFolder(plan.outputFolder);
}

void checkPieceNames(FileServices& files, const SplitSettings& settings, const SplitPlan& plan,
                     const std::vector<std::string>& names) {
  // The end piece carries the base name, the other pieces the next piece's name: the split
  // refuses every name that the join would refuse, by the join's own rule, before anything is
  // written.
  if (std::optional<std::string> why = chain::nameRefusal(plan.baseName)) {
    // The path too is shown with its line breaks visible: the message stays one line.
    throw RuntimeFailure("split", chain::shownName(settings.source),
                         words::text("The file name \"%1\" could not be joined again from "
                                     "its pieces, so the file is not split. %2 Rename it, "
                                     "then split it.")
                             .arg(chain::shownName(plan.baseName), *why));
  }
  // A piece replaces whatever stands under its name, so the source must not be one of those
  // names. Only a source whose own folder is the output folder, or a source reached through a
  // link, can be: the names are compared with the file itself only then, so that a split costs
  // no file-system look-up per piece.
  // A stream has no file to be overwritten (settings.source is empty).
  const bool sourceMayBeThere =
      !settings.source.empty() &&
      (files.isLink(settings.source) ||
       files.sameFile(paths::folderOf(settings.source), plan.outputFolder));
  // Names that differ in letter case only are one name where the file system ignores case
  // (FAT32, exFAT): one file would replace the other there.
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (std::optional<std::string> why = chain::nameRefusal(name)) {
      throw RuntimeFailure("split", {},
                           words::text("The piece name \"%1\" cannot be used. %2 Change the "
                                       "text put before or after the names.")
                               .arg(chain::shownName(name), *why));
    }
    if (seen.contains(casefold::folded(name))) {
      throw RuntimeFailure("split", paths::join(plan.outputFolder, name),
                           words::text("Two files of one name would be made (the names are "
                                       "one where the file system ignores letter case)."));
    }
    seen.insert(casefold::folded(name));
    if (!sourceMayBeThere) continue;
    std::string path = paths::join(plan.outputFolder, name);
    if (path == settings.source || files.sameFile(path, settings.source)) {
      throw RuntimeFailure(
          "split", settings.source,
          words::text("The file to split has the name of one of its pieces and would be "
                      "overwritten. Change the output location or the file name."));
    }
  }
}

SplitResult runSplit(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                     const SplitProgress& progress) {
  SplitResult result;
  result.plan = makePlan(files, settings);
  SplitPlan& plan = result.plan;
  if (plan.fileLength < plan.pieceBytes) return result;

  plan.outputLocation = trimmedLocation(settings.outputLocation);
  plan.outputFolder = plan.outputLocation + paths::kSeparator + "tesselon";
  plan.pieces = plan.fileLength / plan.pieceBytes;

  std::vector<std::string> names;
  for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) names.push_back(plan.pieceName(n));
  for (const CompanionFile& c : form.companions(plan, nullptr)) names.push_back(c.name);
  // The checksum file's name is chosen beside these once the pieces are written
  // (checksumNameFor): it always gets one.
  checkPieceNames(files, settings, plan, names);
  form.check(plan);
  checkRecovery(settings.recovery, plan);
  if (settings.recovery.any() && settings.mostFileBytes > 0) {
    checkRecoveryWithin(form, plan, settings.checksum, settings.mostFileBytes);
  }

  fillOutputFolder(files, plan, [&] {
    OpenFile source;
    try {
      source = OpenFile::open(files, settings.source, OpenMode::kBinaryRead);
      const std::string version = files.contentVersion(source.number());  // before the first read
      WrittenNames written =
          writePieces(files, settings, form, plan, names, source, version, progress);
      result.checksumName = written.checksum;
      result.recoveryNames = written.recovery;
    } catch (...) {
      source.closeQuietly();  // only read: nothing of the split depends on its close
      throw;
    }
  });
  result.split = true;
  result.writtenFiles = names;
  if (!result.checksumName.empty()) result.writtenFiles.push_back(result.checksumName);
  result.writtenFiles.insert(result.writtenFiles.end(), result.recoveryNames.begin(),
                             result.recoveryNames.end());
  return result;
}

}  // namespace tesselon
