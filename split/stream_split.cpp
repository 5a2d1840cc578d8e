// The split of a stream: pieces staged as the bytes come, put right and named once it ends.
#include "split/stream_split.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "integrity/file_hashing.h"
#include "integrity/sha256.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/par2_set.h"
#include "split/checksum_observer.h"
#include "split/piece_limits.h"
#include "split/piece_observer.h"
#include "split/recovery_files.h"
#include "split/size_text.h"
#include "staging/copy_pipeline.h"
#include "staging/staged_files.h"
#include "words/translation.h"

namespace tesselon {

namespace {

// The bytes taken from the stream at a time, and so the memory a split of any piece size holds
// for them.
constexpr std::int64_t kChunk = 1 << 20;

// A file a shell makes for a stream's bytes: anyone may read it, within the creation mask.
constexpr int kStreamFilePermissions = 0666;

// The most piece files a stream may give: the command line's bound, and with recovery files the
// most their set can describe (its scripts and checksum file take a few slices more).
std::int64_t mostPieceFiles(const SplitSettings& settings) {
  std::int64_t most = piecelimits::kMostPieceFiles;
  if (settings.recovery.any()) most = std::min<std::int64_t>(most, recovery::kMaxInputSlices - 16);
  return most;
}

RuntimeFailure tooMany(const InputStream& input, std::int64_t most) {
  return RuntimeFailure("split", input.name(),
                        words::text("Too much data: the split stopped at more than %1 pieces. "
                                    "Nothing was written. Make the pieces larger.")
                            .arg(most));
}

// Moves `length` bytes of the open file `out` from offset `from` to offset `to`, through
// `buffer`, so that no byte is overwritten before it is moved.
void moveBytes(FileServices& files, FileNumber out, std::int64_t from, std::int64_t to,
               std::int64_t length, std::vector<char>& buffer) {
  if (from == to) return;
  const std::int64_t chunk = static_cast<std::int64_t>(buffer.size());
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t part = std::min(chunk, length - done);
    // Moved later, the bytes go back to front; moved earlier, front to back.
    const std::int64_t at = to > from ? length - done - part : done;
    files.readAt(out, from + at, buffer.data(), part);
    files.seek(out, to + at);
    files.write(out, buffer.data(), part);
    done += part;
  }
}

// The names of the set that `plan` describes: its pieces and the form's companions.
std::vector<std::string> setNames(const SplitPlan& plan, const PieceForm& form) {
  std::vector<std::string> names;
  for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) names.push_back(plan.pieceName(n));
  for (const CompanionFile& c : form.companions(plan, nullptr)) names.push_back(c.name);
  return names;
}

// The refusals of the names before the first byte is read, as far as they can be told then (a
// set of two pieces), and again with the final count before the commit.
void checkNames(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                const SplitPlan& plan) {
  checkPieceNames(files, settings, plan, setNames(plan, form));
  form.check(plan);
}

// Workers that read the finished pieces back for the observers while the stream is read on: as
// many as the recovery hashing of one piece per worker keeps busy, where the file services copy
// on several threads.
int observerWorkers(FileServices& files, const std::vector<PieceObserver*>& observers) {
  if (observers.empty() || files.concurrentCopies() < 2) return 0;
  return std::min(4, files.concurrentCopies());
}

// One piece at a time from the stream into the staging, with what the observers make of them.
class StreamPieces {
 public:
  StreamPieces(FileServices& files, const SplitSettings& settings, const PieceForm& form,
               SplitPlan& plan, InputStream& input, StagedFiles& staged,
               std::vector<PieceObserver*>& observers, const StreamProgress& progress)
      : files_(files),
        settings_(settings),
        form_(form),
        plan_(plan),
        input_(input),
        staged_(staged),
        observers_(observers),
        progress_(progress),
        workers_(observerWorkers(files, observers)),
        // Two pieces at most wait for each worker: the files held open stay few.
        copies_(files, workers_, static_cast<size_t>(2 * std::max(1, workers_)) + 1),
        buffer_(static_cast<size_t>(kChunk)) {}

  ~StreamPieces() { copies_.cancel(); }

  // Reads the whole stream into pieces; fills plan_ (its count, its length) and pieceLengths.
  void run() {
    const std::int64_t most = mostPieceFiles(settings_);
    for (std::int64_t n = 1;; ++n) {
      // Every piece starts as a full one: its header names the next piece whatever follows.
      plan_.pieces = n;
      const FileNumber out = create(n);
      const std::string header = form_.header(plan_, n);
      files_.writeBytes(out, header);
      const std::int64_t data = fill(out);
      if (data == plan_.pieceBytes) {
        if (n >= most) throw tooMany(input_, most);
        finish(n, out, std::ssize(header) + data);
        continue;
      }
      // The stream ended in piece n.
      if (n == 1) {
        if (data == 0) {
          throw RuntimeFailure("split", input_.name(),
                               words::text("Empty: there is no data to split."));
        }
        // All of it in the first piece, and an empty end piece: pieces of its length.
        plan_.pieceBytes = data;
        finish(1, out, std::ssize(header) + data);
        plan_.pieces = 1;
        const FileNumber end = create(2);
        const std::string endHeader = form_.header(plan_, 2);
        files_.writeBytes(end, endHeader);
        finish(2, end, std::ssize(endHeader));
        break;
      }
      // Piece n is the end piece: its own header goes in front of its data.
      plan_.pieces = n - 1;
      const std::string endHeader = form_.header(plan_, n);
      if (endHeader != header) {
        moveBytes(files_, out, std::ssize(header), std::ssize(endHeader), data, buffer_);
        files_.seek(out, 0);
        files_.writeBytes(out, endHeader);
        if (std::ssize(endHeader) < std::ssize(header))
          files_.truncate(out, std::ssize(endHeader) + data);
      }
      finish(n, out, std::ssize(endHeader) + data);
      break;
    }
    copies_.finish();
  }

  const std::vector<std::int64_t>& pieceLengths() const { return pieceLengths_; }
  integrity::Digest digest() { return digest_.finish(); }

 private:
  FileNumber create(std::int64_t n) {
    // The first piece is where a rebuild starts: it is named last (staging/staged_files.h).
    const FileNumber out = staged_.create(
        plan_.pieceName(n), n == 1 ? StagedFiles::Role::kEntryPoint : StagedFiles::Role::kPlain);
    files_.setPermissions(out, kStreamFilePermissions);
    return out;
  }

  // Reads the stream into `out` until a piece's data is in or the stream ends; returns the bytes
  // written.
  std::int64_t fill(FileNumber out) {
    std::int64_t data = 0;
    while (data < plan_.pieceBytes) {
      const std::int64_t got =
          input_.readSome(buffer_.data(), std::min<std::int64_t>(kChunk, plan_.pieceBytes - data));
      if (got > 0) {
        digest_.update(buffer_.data(), static_cast<size_t>(got));
        files_.write(out, buffer_.data(), got);
        data += got;
        plan_.fileLength += got;
      }
      if (progress_) progress_(plan_.fileLength, plan_.pieces - 1);
      if (got == 0 && input_.atEnd()) break;
    }
    return data;
  }

  // Piece n is complete in `out`, `length` bytes with its header: its write-back starts and the
  // observers read it back, on a worker where there is one, while the next piece is read.
  void finish(std::int64_t n, FileNumber out, std::int64_t length) {
    pieceLengths_.push_back(length);
    CopyQueue::Job job{out, 0, out, 0, 0, settings_.flush};
    if (!observers_.empty()) {
      job.then = [this, out, n, length] {
        integrity::readOpenFileRange(files_, out, 0, length,
                                     [&](std::int64_t at, std::span<const std::byte> bytes) {
                                       for (PieceObserver* o : observers_) o->add(n, at, bytes);
                                     });
        for (PieceObserver* o : observers_) o->pieceDone(n);
      };
    }
    copies_.add(job, [this, out] { staged_.close(out); });
  }

  FileServices& files_;
  const SplitSettings& settings_;
  const PieceForm& form_;
  SplitPlan& plan_;
  InputStream& input_;
  StagedFiles& staged_;
  std::vector<PieceObserver*>& observers_;
  const StreamProgress& progress_;
  const int workers_;
  CopyPipeline copies_;
  std::vector<char> buffer_;
  std::vector<std::int64_t> pieceLengths_;
  integrity::Sha256 digest_;
};

// Writes the set from the stream and commits it. The observers are declared after `staged`, so
// that nothing of theirs is written once the staged files are discarded.
void writeSet(FileServices& files, const SplitSettings& settings, const PieceForm& form,
              SplitPlan& plan, InputStream& input, const StreamProgress& progress,
              SplitResult& result) {
  StagedFiles staged(files, plan.outputFolder, settings.flush);
  std::optional<ChecksumObserver> checksum;
  std::optional<RecoveryObserver> recovery;
  std::vector<PieceObserver*> observers;
  if (settings.checksum) observers.push_back(&checksum.emplace(files, plan));
  if (settings.recovery.any()) {
    observers.push_back(&recovery.emplace(files, plan, settings.recovery, settings.mostFileBytes));
  }
  try {
    StreamPieces pieces(files, settings, form, plan, input, staged, observers, progress);
    pieces.run();
    const integrity::Digest whole = pieces.digest();
    // The count is known: the names and the recovery amount are checked for the set as it is.
    const std::vector<std::string> names = setNames(plan, form);
    checkNames(files, settings, form, plan);
    checkRecovery(settings.recovery, plan);
    // A user starts a rebuild from any file beside the pieces: entry points, named last.
    SplitSet set{plan,
                 pieces.pieceLengths(),
                 &whole,
                 names,
                 form.companions(plan, &whole),
                 [&](const std::string& name) {
                   const FileNumber out = staged.create(name, StagedFiles::Role::kEntryPoint);
                   files.setPermissions(out, kStreamFilePermissions);
                   return out;
                 },
                 staged};
    commitSet(files, set, observers);
    result.writtenFiles = names;
    result.checksumName = checksum ? checksum->name() : std::string();
    result.recoveryNames = recovery ? recovery->names() : std::vector<std::string>();
  } catch (const RuntimeFailure& failure) {
    // The user knows a piece by its own name, not by the hidden name it was written under.
    const std::string shown = staged.finalPathOf(failure.path());
    if (shown.empty()) throw;
    throw failure.withPath(shown);
  }
}

}  // namespace

SplitResult runStreamSplit(FileServices& files, const SplitSettings& settings,
                           const PieceForm& form, InputStream& input,
                           const StreamProgress& progress) {
  if (settings.outputLocation.empty()) {
    throw RuntimeFailure("split", {}, words::text("No output location is set."));
  }
  SplitResult result;
  SplitPlan& plan = result.plan;
  plan.pieceBytes = sizetext::pieceBytes(settings.sizeText);
  plan.prefix = settings.prefix;
  plan.extension = settings.extension;
  plan.baseName = settings.baseName;
  plan.outputLocation = settings.outputLocation;
  // One final separator goes; a root keeps its own.
  if (plan.outputLocation.ends_with(paths::kSeparator)) plan.outputLocation.pop_back();
  plan.outputFolder = plan.outputLocation + paths::kSeparator + "tesselon";
  // What can be told before the first byte: the names of a set of two pieces.
  plan.pieces = 1;
  plan.fileLength = plan.pieceBytes;
  checkNames(files, settings, form, plan);
  plan.pieces = 0;
  plan.fileLength = 0;

  fillOutputFolder(files, plan,
                   [&] { writeSet(files, settings, form, plan, input, progress, result); });
  result.split = true;
  if (!result.checksumName.empty()) result.writtenFiles.push_back(result.checksumName);
  result.writtenFiles.insert(result.writtenFiles.end(), result.recoveryNames.begin(),
                             result.recoveryNames.end());
  return result;
}

}  // namespace tesselon
