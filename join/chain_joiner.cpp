// The chain joiner.
#include "join/chain_joiner.h"

#include <algorithm>
#include <deque>

#include "join/chain_checksums.h"
#include "platform/copy_queue.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"

using namespace Qt::Literals::StringLiterals;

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
  temp_ = 0;
  tempOpen_ = false;
  hiddenPath_.clear();
  rebuiltName_.clear();
  rebuiltPath_.clear();
  QString folder = options.outputFolder.isEmpty() ? paths::folderOf(firstPiece)
                                                  : paths::join(options.outputFolder, {});
  if (!folder.endsWith(paths::kSeparator)) folder += paths::kSeparator;
  const QString legacyTemp = folder + QString::fromUtf16(kTempName);

  // The headers alone: a chain that is not whole, or that does not fit the checksum file the
  // split left, is refused before anything is written; with that file, every piece is checked
  // against it as it is copied.
  chain_ = followAndCheck(files_, reader_, firstPiece, {legacyTemp});
  if (chain_.end != ChainEnd::kComplete) return chain_.end;
  const qint64 total = reader_.state().totalBytes;

  const QString& baseName = reader_.state().baseName;
  try {
    // A leftover of the older joiners' fixed temporary name would only be in the way.
    if (files_.exists(legacyTemp)) files_.remove(legacyTemp);
    runfiles::removeLeftovers(files_, folder);
    openOutput(folder, baseName);
    files_.reserve(temp_, total);  // exactly the rebuilt file's size, known now
    copyPieces(total, options);
    if (options.flush) files_.flush(temp_);
    nameOutput(folder, baseName);
    if (options.flush) files_.flushFolder(folder);
  } catch (...) {
    discardOutput();
    throw;
  }
  tempOpen_ = false;
  try {
    files_.close(temp_);  // a write the system could only report now fails the join here
  } catch (const RuntimeFailure&) {
    discardOutput();  // takes the name away again: a failed join leaves nothing
    throw;
  }
  return chain_.end;
}

void ChainJoiner::openOutput(const QString& folder, const QString& baseName) {
  temp_ = files_.freeNumber();
  if (files_.openUnnamed(temp_, folder + baseName)) {
    tempOpen_ = true;
    return;
  }
  // A named file of this run's own, hidden, which a later run clears away should this one die.
  for (int attempt = 0;; ++attempt) {
    hiddenPath_ = folder + runfiles::hiddenName(QString::fromUtf16(kTempName),
                                                QString::number(attempt), "part");
    try {
      files_.open(temp_, hiddenPath_, OpenMode::kBinaryNew);
      tempOpen_ = true;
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
  // (where the file services allow it), a few pieces at a time.
  CopyQueue copies(files_, copyWorkers(files_));
  struct InFlight {
    qint64 ticket;
    FileNumber piece;
    qint64 bytes;
  };
  std::deque<InFlight> inFlight;
  qint64 done = 0;
  auto finishOldest = [&] {
    InFlight oldest = inFlight.front();
    inFlight.pop_front();
    try {
      copies.wait(oldest.ticket);
    } catch (...) {
      files_.close(oldest.piece);
      throw;
    }
    files_.close(oldest.piece);
    done += oldest.bytes;
    if (options.progress) options.progress(done, total);
  };
  try {
    qint64 offset = 0;
    for (size_t i = 0; i < chain_.pieces.size(); ++i) {
      const FollowedPiece& p = chain_.pieces[i];
      while (inFlight.size() >= kPiecesInFlight) finishOldest();
      FileNumber number = files_.freeNumber();
      files_.open(number, p.path, OpenMode::kBinaryRead);
      qint64 ticket = -1;
      try {
        // A piece that changed since the chain was followed is no longer the piece it was.
        if (files_.length(number) != p.length) {
          throw RuntimeFailure(u"join"_s, p.path, u"結合中に分割ファイルが変わりました。"_s);
        }
        // With flushing on, each piece's bytes start for the disk as soon as they are in; with a
        // checksum file, the piece is checked on the worker that copied it.
        CopyQueue::Job job{number, p.dataOffset, temp_, offset, p.dataBytes, options.flush};
        if (chain_.digests) {
          job.then = [this, number, &p, &digest = (*chain_.digests)[i]] {
            checkPiece(files_, number, p.path, p.length, digest);
          };
        }
        ticket = copies.add(job);
      } catch (...) {
        files_.close(number);
        throw;
      }
      inFlight.push_back({ticket, number, p.dataBytes});
      offset += p.dataBytes;
    }
    while (!inFlight.empty()) finishOldest();
    if (options.progress && chain_.pieces.empty()) options.progress(0, 0);
  } catch (...) {
    copies.cancel();
    for (const InFlight& piece : inFlight) {
      try {
        files_.close(piece.piece);
      } catch (const RuntimeFailure&) {
      }
    }
    throw;
  }
  // Room set aside and not used (a piece that came out shorter) is given back.
  if (files_.length(temp_) != total) files_.truncate(temp_, total);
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
        files_.nameUnnamed(temp_, path);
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

void ChainJoiner::discardOutput() {
  if (tempOpen_) {
    tempOpen_ = false;
    try {
      files_.close(temp_);  // a file without a name vanishes with it
    } catch (const RuntimeFailure&) {
      // The failure that stopped the join is the one to report.
    }
  }
  if (!hiddenPath_.isEmpty()) {
    try {
      files_.remove(hiddenPath_);
    } catch (const RuntimeFailure&) {
      // A later run clears it away.
    }
  }
  if (!rebuiltPath_.isEmpty()) {
    // Named, then a later step failed (the folder's flush): the file is not reported done.
    try {
      files_.remove(rebuiltPath_);
    } catch (const RuntimeFailure&) {
    }
    rebuiltPath_.clear();
  }
}

}  // namespace chain
