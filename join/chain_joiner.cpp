// The chain joiner.
#include "join/chain_joiner.h"

#include <algorithm>
#include <deque>

#include "platform/failure.h"
#include "platform/paths.h"
#include "split/copy_queue.h"

namespace chain {
namespace {

// Pieces whose data is being copied while the walk reads the next headers; each stays open
// until its copy has finished.
constexpr size_t kPiecesInFlight = 8;
constexpr int kMostWorkers = 4;
// Room is set aside for the rebuilt file this far ahead of the data written so far.
constexpr qint64 kReserveAhead = 256 << 20;

int copyWorkers(FileServices& files) {
  return files.concurrentCopies() < 2 ? 0 : std::min(kMostWorkers, files.concurrentCopies());
}

}  // namespace

QString rebuiltName(FileServices& files, const QString& folder, const QString& baseName) {
  if (files.exists(folder + baseName)) return baseName + QString::fromUtf16(kTakenSuffix);
  return baseName;
}

ChainEnd ChainJoiner::join(const QString& firstPiece) {
  tempPath_ = paths::folderOf(firstPiece) + QString::fromUtf16(kTempName);
  temp_ = 0;
  tempOpen_ = false;
  rebuiltName_.clear();
  rebuiltPath_.clear();
  // Every piece's data goes to its own place in the temporary file; the copies run on worker
  // threads (where the file services allow it) while the walk reads the headers that follow.
  CopyQueue copies(files_, copyWorkers(files_));
  struct InFlight {
    qint64 ticket;
    FileNumber piece;
  };
  std::deque<InFlight> inFlight;
  qint64 written = 0;
  qint64 reserved = 0;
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
  };
  try {
    // The temporary file is made when the first piece has proved to be one, so that a chain
    // that is not there at all leaves the folder as it was.
    ChainEnd end = reader_.follow(
        firstPiece,
        [&](const ChainPiece& piece) {
          if (!tempOpen_) openTemp();
          if (written + piece.dataBytes > reserved) {
            reserved = written + piece.dataBytes + kReserveAhead;
            files_.reserve(temp_, reserved);
          }
          // Until it is queued, the piece is the walk's to close should anything fail.
          while (inFlight.size() >= kPiecesInFlight) finishOldest();
          inFlight.push_back({copies.add({piece.number, piece.header.headerBytes, temp_, written,
                                          piece.dataBytes}),
                              piece.number});
          written += piece.dataBytes;
          return ChainReader::AfterTake::kKeepOpen;
        },
        {tempPath_});
    while (!inFlight.empty()) finishOldest();
    if (tempOpen_) files_.truncate(temp_, written);  // gives back the room set aside beyond it
    closeTemp();
    if (end != ChainEnd::kComplete) return end;

    const QString& folder = reader_.state().folder;
    rebuiltName_ = chain::rebuiltName(files_, folder, reader_.state().baseName);
    rebuiltPath_ = folder + rebuiltName_;
    files_.rename(tempPath_, rebuiltPath_);
    return end;
  } catch (...) {
    copies.cancel();
    for (const InFlight& piece : inFlight) {
      try {
        files_.close(piece.piece);
      } catch (const RuntimeFailure&) {
      }
    }
    if (tempOpen_) {
      tempOpen_ = false;
      try {
        files_.close(temp_);
      } catch (const RuntimeFailure&) {
        // The failure that stopped the join is the one to report.
      }
    }
    throw;
  }
}

void ChainJoiner::openTemp() {
  if (files_.exists(tempPath_)) files_.remove(tempPath_);
  temp_ = files_.freeNumber();
  files_.open(temp_, tempPath_, OpenMode::kBinaryNew);
  tempOpen_ = true;
}

void ChainJoiner::closeTemp() {
  if (!tempOpen_) return;
  tempOpen_ = false;
  files_.close(temp_);  // a write the system could only report now fails the join here
}

}  // namespace chain
