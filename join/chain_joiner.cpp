// The chain joiner.
#include "join/chain_joiner.h"

#include "platform/failure.h"

namespace chain {

QString rebuiltName(FileServices& files, const QString& folder, const QString& baseName) {
  if (files.exists(folder + baseName)) return baseName + QString::fromUtf16(kTakenSuffix);
  return baseName;
}

ChainEnd ChainJoiner::join(const QString& firstPiece) {
  tempPath_ = folderOf(firstPiece) + QString::fromUtf16(kTempName);
  temp_ = 0;
  tempOpen_ = false;
  rebuiltName_.clear();
  rebuiltPath_.clear();
  try {
    // The temporary file is made when the first piece has proved to be one, so that a chain
    // that is not there at all leaves the folder as it was.
    ChainEnd end = reader_.follow(firstPiece,
                                  [this](const ChainPiece& piece) {
                                    if (!tempOpen_) openTemp();
                                    files_.copy(piece.number, temp_, piece.dataBytes);
                                  },
                                  {tempPath_});
    closeTemp();
    if (end != ChainEnd::kComplete) return end;

    const QString& folder = reader_.state().folder;
    rebuiltName_ = chain::rebuiltName(files_, folder, reader_.state().baseName);
    rebuiltPath_ = folder + rebuiltName_;
    files_.rename(tempPath_, rebuiltPath_);
    return end;
  } catch (...) {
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
