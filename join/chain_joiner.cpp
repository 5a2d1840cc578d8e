// The chain joiner.
#include "join/chain_joiner.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "integrity/sha256.h"
#include "join/chain_checksums.h"
#include "platform/best_effort.h"
#include "platform/commit_journal.h"
#include "platform/copy_queue.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"

using namespace Qt::Literals::StringLiterals;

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

QString rebuiltName(FileServices& files, const QString& folder, const QString& baseName) {
  if (files.exists(folder + baseName)) return baseName + QString::fromUtf16(kTakenSuffix);
  return baseName;
}

ChainEnd ChainJoiner::join(const QString& firstPiece, const JoinOptions& options) {
  output_ = OpenFile();
  hiddenPath_.clear();
  rebuiltName_.clear();
  rebuiltPath_.clear();
  alreadyThere_ = false;
  QString folder = options.outputFolder.isEmpty() ? paths::folderOf(firstPiece)
                                                  : paths::join(options.outputFolder, {});
  if (!folder.endsWith(paths::kSeparator)) folder += paths::kSeparator;
  const QString legacyTemp = folder + QString::fromUtf16(kTempName);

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

void ChainJoiner::take(FileServices&, CheckedChain&, qint64 total) {
  const QString baseName =
      options_->outputName.isEmpty() ? reader_.state().baseName : options_->outputName;
  try {
    // Only files that provably are leftovers of this program's runs go. A file under the older
    // joiners' temporary name may as well be the user's own, and stays: nothing writes it.
    runfiles::removeLeftovers(files_, folder_);
    openOutput(folder_, baseName);
    output_.reserve(total);  // exactly the rebuilt file's size, known now
    copyPieces(total, *options_);
    // A first piece opened a second time finds its file there already: no "TSL.bak" copy of
    // the same bytes is made beside it (that name stays for a different file under the name).
    const QString existing = folder_ + baseName;
    if (holdsOutput(existing, total)) {
      discardOutput();
      if (options_->flush) {
        OpenFile there = OpenFile::open(files_, existing, OpenMode::kBinaryRead);
        there.flush();  // reported as the rebuilt file: on the disk as that would be
      }
      rebuiltName_ = baseName;
      rebuiltPath_ = existing;
      alreadyThere_ = true;
      return;
    }
    if (options_->flush) output_.flush();
    nameOutput(folder_, baseName);
    if (options_->flush) files_.flushFolder(folder_);
    output_.close();  // a write the system could only report now fails the join here
  } catch (...) {
    discardOutput();  // takes a name given already away again: a failed join leaves nothing
    throw;
  }
}

void ChainJoiner::openOutput(const QString& folder, const QString& baseName) {
  if (std::optional<OpenFile> unnamed = OpenFile::openUnnamed(files_, folder + baseName)) {
    output_ = std::move(*unnamed);
    return;
  }
  // A named file of this run's own, hidden, which a later run clears away should this one die.
  for (int attempt = 0;; ++attempt) {
    hiddenPath_ = folder + runfiles::hiddenName(baseName, QString::number(attempt), "part");
    try {
      output_ = OpenFile::open(files_, hiddenPath_, OpenMode::kBinaryNew);
      return;
    } catch (const RuntimeFailure&) {
      if (!files_.exists(hiddenPath_) || attempt >= 1000) {
        hiddenPath_.clear();
        throw;
      }
    }
  }
}

void ChainJoiner::copyPieces(qint64 total, const JoinOptions& options) {
  // Every piece's data goes to its own place in the output; the copies run on worker threads
  // (where the file services allow it), a few pieces at a time. A piece is closed once its copy
  // is done.
  CopyQueue copies(files_, copyWorkers(files_));
  struct InFlight {
    qint64 ticket;
    OpenFile piece;
    qint64 bytes;
  };
  std::deque<InFlight> inFlight;
  qint64 done = 0;
  auto finishOldest = [&] {
    InFlight oldest = std::move(inFlight.front());
    inFlight.pop_front();
    copies.wait(oldest.ticket);
    oldest.piece.close();
    done += oldest.bytes;
    if (options.progress) options.progress(done, total);
  };
  // Pieces rebuilt in this pass: their data's place in the output, filled once the rest is in.
  PassRebuild* const rebuild = options.rebuild;
  if (rebuild && !chain_.digests) {
    throw RuntimeFailure(u"join"_s, chain_.pieces.empty() ? QString() : chain_.pieces[0].path,
                         damagedPieceReason(), FailureKind::kDamagedPiece);
  }
  std::vector<size_t> rebuilt;
  std::vector<qint64> rebuiltAt;
  try {
    qint64 offset = 0;
    for (size_t i = 0; i < chain_.pieces.size(); ++i) {
      FollowedPiece& p = chain_.pieces[i];
      while (inFlight.size() >= kPiecesInFlight) finishOldest();
      OpenFile piece = takePieceFile(files_, p);
      // The rebuilt file may be read by whoever may read the first piece, and by no one else
      // (within the user's file-creation mask): a private file stays private through a split
      // and a join.
      if (i == 0) files_.setPermissions(output_.number(), files_.permissionsOf(piece.number()));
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
      CopyQueue::Job job{number, p.dataOffset, output_.number(),
                         offset, p.dataBytes,  options.flush};
      if (chain_.digests && rebuild) {
        // The one read of the piece's bytes checks them and feeds the rebuild.
        job.then = [this, number, &p, &digest = (*chain_.digests)[i], rebuild] {
          checkPieceHearing(files_, number, p.path, p.length, digest,
                            [&](qint64 at, std::span<const std::byte> bytes) {
                              rebuild->hear(p.path, at, bytes);
                            });
        };
      } else if (chain_.digests) {
        job.then = [this, number, &p, &digest = (*chain_.digests)[i]] {
          checkPiece(files_, number, p.path, p.length, digest);
        };
      }
      const qint64 ticket = copies.add(job);
      inFlight.push_back({ticket, std::move(piece), p.dataBytes});
      offset += p.dataBytes;
    }
    while (!inFlight.empty()) finishOldest();
    if (options.progress && chain_.pieces.empty()) options.progress(0, 0);
  } catch (...) {
    copies.cancel();  // no copy runs any more: the pieces in flight close as they go
    throw;
  }
  if (rebuild) {
    placeRebuilt(rebuilt, rebuiltAt, options);
    if (options.progress) options.progress(total, total);
  }
  // Room set aside and not used (a piece that came out shorter) is given back.
  if (output_.length() != total) output_.truncate(total);
}

void ChainJoiner::placeRebuilt(const std::vector<size_t>& rebuilt,
                               const std::vector<qint64>& offsets, const JoinOptions& options) {
  std::vector<integrity::Sha256> hashers(rebuilt.size());
  std::vector<qint64> heard(rebuilt.size(), 0);
  options.rebuild->finish([&](const QString& path, qint64 at, std::span<const std::byte> bytes) {
    const auto k =
        static_cast<size_t>(std::find_if(rebuilt.begin(), rebuilt.end(),
                                         [&](size_t i) { return chain_.pieces[i].path == path; }) -
                            rebuilt.begin());
    if (k == rebuilt.size()) return;  // a file of the set that this chain does not hold
    const FollowedPiece& p = chain_.pieces[rebuilt[k]];
    if (at != heard[k] || at + static_cast<qint64>(bytes.size()) > p.length) {
      throw RuntimeFailure(u"join"_s, p.path, damagedPieceReason(), FailureKind::kDamagedPiece);
    }
    hashers[k].update(bytes.data(), bytes.size());
    heard[k] += static_cast<qint64>(bytes.size());
    // The piece's data, after its header, goes to its place in the output.
    const qint64 from = std::max(at, p.dataOffset);
    const qint64 end = at + static_cast<qint64>(bytes.size());
    if (from < end) {
      output_.seek(offsets[k] + (from - p.dataOffset));
      output_.write(reinterpret_cast<const char*>(bytes.data()) + (from - at), end - from);
    }
  });
  for (size_t k = 0; k < rebuilt.size(); ++k) {
    const FollowedPiece& p = chain_.pieces[rebuilt[k]];
    if (heard[k] != p.length || hashers[k].finish() != (*chain_.digests)[rebuilt[k]]) {
      throw RuntimeFailure(u"join"_s, p.path, damagedPieceReason(), FailureKind::kDamagedPiece);
    }
  }
}

void ChainJoiner::nameOutput(const QString& folder, const QString& baseName) {
  // Another run may take a name between the look and the naming: the naming itself refuses a
  // taken name, and the next name is tried then.
  const QStringList names{baseName, baseName + QString::fromUtf16(kTakenSuffix)};
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString path = folder + names[i];
    if (i + 1 < names.size() && files_.exists(path)) continue;
    rebuiltName_ = names[i];
    try {
      if (hiddenPath_.isEmpty()) {
        output_.nameUnnamed(path);
      } else {
        files_.rename(hiddenPath_, path);
        hiddenPath_.clear();
      }
    } catch (const RuntimeFailure& failure) {
      if (failure.kind() == FailureKind::kExists && i + 1 < names.size()) continue;
      throw;
    }
    rebuiltPath_ = path;
    return;
  }
}

bool ChainJoiner::holdsOutput(const QString& path, qint64 total) {
  if (files_.isLink(path) || !files_.isFile(path) || files_.lengthOf(path) != total) return false;
  OpenFile there = OpenFile::open(files_, path, OpenMode::kBinaryRead);
  if (there.length() != total) return false;
  constexpr qint64 kChunk = 1 << 20;
  QByteArray ours(kChunk, Qt::Uninitialized), theirs(kChunk, Qt::Uninitialized);
  for (qint64 at = 0; at < total; at += kChunk) {
    const qint64 n = std::min(kChunk, total - at);
    output_.readAt(at, ours.data(), n);
    there.readAt(at, theirs.data(), n);
    if (std::memcmp(ours.constData(), theirs.constData(), static_cast<size_t>(n)) != 0) {
      return false;
    }
  }
  return true;
}

void ChainJoiner::discardOutput() {
  output_.closeQuietly();  // a file without a name vanishes with it
  // The failure that stopped the join is the one to report; what cannot go now, a later run
  // clears away.
  if (!hiddenPath_.isEmpty()) bestEffort([&] { files_.remove(hiddenPath_); });
  if (!rebuiltPath_.isEmpty()) {
    // Named, then a later step failed (the folder's flush, the close): not reported done.
    bestEffort([&] { files_.remove(rebuiltPath_); });
    rebuiltPath_.clear();
  }
}

}  // namespace chain

}  // namespace tesselon
