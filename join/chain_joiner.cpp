// The chain joiner.
#include "join/chain_joiner.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "integrity/sha256.h"
#include "join/chain_checksums.h"
#include "platform/commit_journal.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "staging/copy_pipeline.h"
#include "staging/staged_files.h"

namespace tesselon {

namespace chain {
namespace {

// Pieces whose data is being copied at once; each is open only while its copy runs.
constexpr size_t kPiecesInFlight = 8;
constexpr int kMostWorkers = 4;

int copyWorkers(FileServices& files) {
  return files.concurrentCopies() < 2 ? 0 : std::min(kMostWorkers, files.concurrentCopies());
}

}  // namespace

std::string rebuiltName(FileServices& files, const std::string& folder,
                        const std::string& baseName) {
  if (files.exists(folder + baseName)) return baseName + kTakenSuffix;
  return baseName;
}

ChainEnd ChainJoiner::join(const std::string& firstPiece, const JoinOptions& options) {
  rebuiltName_.clear();
  rebuiltPath_.clear();
  alreadyThere_ = false;
  std::string folder = options.outputFolder.empty() ? paths::folderOf(firstPiece)
                                                    : paths::join(options.outputFolder, {});
  if (!folder.ends_with(paths::kSeparator)) folder += paths::kSeparator;
  const std::string legacyTemp = folder + kTempName;

  // A split that died while it replaced a set in the pieces' folder is undone first, so that the
  // chain followed is the earlier set whole, not a mix of two runs'.
  commitjournal::undoDeadCommits(files_, paths::folderOf(firstPiece));
  // The headers alone: a chain that is not whole, or that does not fit the checksum file the
  // split left, is refused before anything is written; with that file, every piece is checked
  // against it as it is copied. The pieces stay open from the walk to their copy.
  options_ = &options;
  folder_ = folder;
  const ChainEnd end = rebuildChain(files_, reader_, firstPiece, {legacyTemp}, *this, chain_,
                                    options.unproven, options.blameLater);
  if (options.blameLeft) *options.blameLeft = chain_.blameLeft;
  return end;
}

void ChainJoiner::take(FileServices&, CheckedChain&, std::int64_t total) {
  const std::string baseName =
      options_->outputName.empty() ? reader_.state().baseName : options_->outputName;
  // Only files that provably are leftovers of this program's runs go. A file under the older
  // joiners' temporary name may as well be the user's own, and stays: nothing writes it.
  runfiles::removeLeftovers(files_, folder_);
  // The rebuilt file replaces nothing: a taken name gets "TSL.bak".
  StagedFiles staged(files_, folder_, StagingOptions::besideTaken(kTakenSuffix, options_->flush));
  try {
    const FileNumber output = staged.create(baseName);
    files_.reserve(output, total);  // exactly the rebuilt file's size, known now
    copyPieces(output, total, *options_);
    // A first piece opened a second time finds its file there already: no "TSL.bak" copy of
    // the same bytes is made beside it (that name stays for a different file under the name).
    const std::string existing = folder_ + baseName;
    if (holdsOutput(output, existing, total)) {
      staged.discard();
      if (options_->flush) {
        OpenFile there = OpenFile::open(files_, existing, OpenMode::kBinaryRead);
        there.flush();  // reported as the rebuilt file: on the disk as that would be
      }
      rebuiltName_ = baseName;
      rebuiltPath_ = existing;
      alreadyThere_ = true;
      return;
    }
    staged.close(output);
    staged.commit();
  } catch (...) {
    // What the commit was to name the file, for the failure's words (both names taken, say).
    rebuiltName_ = staged.givenName(baseName);
    throw;  // the staged file goes with `staged`: a failed join leaves nothing
  }
  rebuiltName_ = staged.givenName(baseName);
  rebuiltPath_ = folder_ + rebuiltName_;
}

void ChainJoiner::copyPieces(FileNumber output, std::int64_t total, const JoinOptions& options) {
  // Every piece's data goes to its own place in the output; the copies run on worker threads
  // (where the file services allow it), a few pieces at a time. A piece is closed once its copy
  // is done. The pieces in flight are declared before the pipeline, so that no copy reads one
  // that has gone.
  std::deque<OpenFile> inFlight;
  CopyPipeline copies(files_, copyWorkers(files_), kPiecesInFlight);
  std::int64_t done = 0;
  // Pieces rebuilt in this pass: their data's place in the output, filled once the rest is in.
  PassRebuild* const rebuild = options.rebuild;
  if (rebuild && !chain_.digests) {
    throw RuntimeFailure("join", chain_.pieces.empty() ? std::string() : chain_.pieces[0].path,
                         damagedPieceReason(), FailureKind::kDamagedPiece);
  }
  std::vector<size_t> rebuilt;
  std::vector<std::int64_t> rebuiltAt;
  try {
    std::int64_t offset = 0;
    for (size_t i = 0; i < chain_.pieces.size(); ++i) {
      FollowedPiece& p = chain_.pieces[i];
      OpenFile piece = takePieceFile(files_, p);
      // The rebuilt file may be read by whoever may read the first piece, and by no one else
      // (within the user's file-creation mask): a private file stays private through a split
      // and a join.
      if (i == 0) files_.setPermissions(output, files_.permissionsOf(piece.number()));
      if (rebuild && rebuild->rebuilds(p.path)) {
        piece.close();  // the stand-in of its head: the data comes from the rebuild
        rebuilt.push_back(i);
        rebuiltAt.push_back(offset);
        offset += p.dataBytes;
        continue;
      }
      // With flushing on, each piece's bytes start for the disk as soon as they are in; with a
      // checksum file, the piece is checked on the worker that copied it.
      const FileNumber number = piece.number();
      CopyQueue::Job job{number, p.dataOffset, output, offset, p.dataBytes, options.flush};
      if (chain_.digests && rebuild) {
        // The one read of the piece's bytes checks them and feeds the rebuild.
        job.then = [this, number, &p, &digest = (*chain_.digests)[i], rebuild] {
          checkPieceHearing(files_, number, p.path, p.length, digest,
                            [&](std::int64_t at, std::span<const std::byte> bytes) {
                              rebuild->hear(p.path, at, bytes);
                            });
        };
      } else if (chain_.digests) {
        job.then = [this, number, &p, &digest = (*chain_.digests)[i]] {
          checkPiece(files_, number, p.path, p.length, digest);
        };
      }
      inFlight.push_back(std::move(piece));
      const std::int64_t bytes = p.dataBytes;
      copies.add(job, [&inFlight, &done, &options, bytes, total] {
        inFlight.front().close();
        inFlight.pop_front();
        done += bytes;
        if (options.progress) options.progress(done, total);
      });
      offset += p.dataBytes;
    }
    copies.finish();
    if (options.progress && chain_.pieces.empty()) options.progress(0, 0);
  } catch (...) {
    copies.cancel();  // no copy runs any more: the pieces in flight close as they go
    throw;
  }
  if (rebuild) {
    placeRebuilt(output, rebuilt, rebuiltAt, options);
    if (options.progress) options.progress(total, total);
  }
  // Room set aside and not used (a piece that came out shorter) is given back.
  if (files_.length(output) != total) files_.truncate(output, total);
}

void ChainJoiner::placeRebuilt(FileNumber output, const std::vector<size_t>& rebuilt,
                               const std::vector<std::int64_t>& offsets,
                               const JoinOptions& options) {
  std::vector<integrity::Sha256> hashers(rebuilt.size());
  std::vector<std::int64_t> heard(rebuilt.size(), 0);
  options.rebuild->finish([&](const std::string& path, std::int64_t at,
                              std::span<const std::byte> bytes) {
    const auto k =
        static_cast<size_t>(std::find_if(rebuilt.begin(), rebuilt.end(),
                                         [&](size_t i) { return chain_.pieces[i].path == path; }) -
                            rebuilt.begin());
    if (k == rebuilt.size()) return;  // a file of the set that this chain does not hold
    const FollowedPiece& p = chain_.pieces[rebuilt[k]];
    if (at != heard[k] || at + static_cast<std::int64_t>(bytes.size()) > p.length) {
      throw RuntimeFailure("join", p.path, damagedPieceReason(), FailureKind::kDamagedPiece);
    }
    hashers[k].update(bytes.data(), bytes.size());
    heard[k] += static_cast<std::int64_t>(bytes.size());
    // The piece's data, after its header, goes to its place in the output.
    const std::int64_t from = std::max(at, p.dataOffset);
    const std::int64_t end = at + static_cast<std::int64_t>(bytes.size());
    if (from < end) {
      files_.writeAt(output, offsets[k] + (from - p.dataOffset),
                     reinterpret_cast<const char*>(bytes.data()) + (from - at), end - from);
    }
  });
  for (size_t k = 0; k < rebuilt.size(); ++k) {
    const FollowedPiece& p = chain_.pieces[rebuilt[k]];
    if (heard[k] != p.length || hashers[k].finish() != (*chain_.digests)[rebuilt[k]]) {
      throw RuntimeFailure("join", p.path, damagedPieceReason(), FailureKind::kDamagedPiece);
    }
  }
}

bool ChainJoiner::holdsOutput(FileNumber output, const std::string& path, std::int64_t total) {
  if (files_.isLink(path) || !files_.isFile(path) || files_.lengthOf(path) != total) return false;
  OpenFile there = OpenFile::open(files_, path, OpenMode::kBinaryRead);
  if (there.length() != total) return false;
  constexpr std::int64_t kChunk = 1 << 20;
  std::string ours(kChunk, '\0'), theirs(kChunk, '\0');
  for (std::int64_t at = 0; at < total; at += kChunk) {
    const std::int64_t n = std::min(kChunk, total - at);
    files_.readAt(output, at, ours.data(), n);
    there.readAt(at, theirs.data(), n);
    if (std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(n)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace chain

}  // namespace tesselon
