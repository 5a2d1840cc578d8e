// The chain joiner.
#include "join/chain_joiner.h"

#include "join/chain_checksums.h"
#include "join/piece_copies.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"

using namespace Qt::Literals::StringLiterals;

namespace chain {

QString rebuiltName(FileServices& files, const QString& folder, const QString& baseName) {
  if (files.exists(folder + baseName)) return baseName + QString::fromUtf16(kTakenSuffix);
  return baseName;
}

ChainEnd ChainJoiner::join(const QString& firstPiece, const JoinOptions& options) {
  output_ = OpenFile();
  hiddenPath_.clear();
  rebuiltName_.clear();
  rebuiltPath_.clear();
  QString folder = options.outputFolder.isEmpty() ? paths::folderOf(firstPiece)
                                                  : paths::join(options.outputFolder, {});
  if (!folder.endsWith(paths::kSeparator)) folder += paths::kSeparator;
  const QString legacyTemp = folder + QString::fromUtf16(kTempName);

  try {
    // The copies begin as the walk takes each piece, into a file without a name; a chain that is
    // not whole, or that does not fit the checksum file the split left, is refused before the
    // file gets a name. Until the end piece tells the rebuilt file's name, the output goes by
    // the temporary one in failures.
    std::exception_ptr notOpened;
    try {
      openOutput(folder, legacyTemp);
    } catch (const RuntimeFailure&) {
      notOpened = std::current_exception();  // told only if the chain proves whole
    }
    PieceCopies copies(files_, output_.number(), options.flush, notOpened);
    chain_ = followAndCheck(files_, reader_, firstPiece, {legacyTemp},
                            [&copies](FollowedPiece& piece) { copies.start(piece); });
    if (chain_.end != ChainEnd::kComplete) {
      copies.cancel();  // before the output goes: no copy may still write to it
      discardOutput();
      return chain_.end;
    }
    const qint64 total = reader_.state().totalBytes;
    const QString& baseName = reader_.state().baseName;
    try {
      if (notOpened) std::rethrow_exception(notOpened);
      output_.reserve(total);  // exactly the rebuilt file's size, known now
      copies.finish(chain_.pieces, chain_.digests, total, options.progress);
      // Room set aside and not used (a piece that came out shorter) is given back.
      if (output_.length() != total) output_.truncate(total);
    } catch (const RuntimeFailure& failure) {
      if (failure.path() != legacyTemp) throw;
      throw failure.withPath(folder + baseName);
    }
    // A leftover of the older joiners' fixed temporary name would only be in the way.
    if (files_.exists(legacyTemp)) files_.remove(legacyTemp);
    runfiles::removeLeftovers(files_, folder);
    if (options.flush) output_.flush();
    nameOutput(folder, baseName);
    if (options.flush) files_.flushFolder(folder);
    output_.close();  // a write the system could only report now fails the join here
  } catch (...) {
    discardOutput();  // takes a name given already away again: a failed join leaves nothing
    throw;
  }
  return chain_.end;
}

void ChainJoiner::openOutput(const QString& folder, const QString& tempPath) {
  if (std::optional<OpenFile> unnamed = OpenFile::openUnnamed(files_, tempPath)) {
    output_ = std::move(*unnamed);
    return;
  }
  // A named file of this run's own, hidden, which a later run clears away should this one die.
  for (int attempt = 0;; ++attempt) {
    hiddenPath_ = folder + runfiles::hiddenName(QString::fromUtf16(kTempName),
                                                QString::number(attempt), "part");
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

void ChainJoiner::discardOutput() {
  output_.closeQuietly();                                  // a file without a name vanishes with it
  if (!hiddenPath_.isEmpty()) removeQuietly(hiddenPath_);  // or a later run clears it away
  if (!rebuiltPath_.isEmpty()) {
    // Named, then a later step failed (the folder's flush, the close): not reported done.
    removeQuietly(rebuiltPath_);
    rebuiltPath_.clear();
  }
}

void ChainJoiner::removeQuietly(const QString& path) {
  try {
    files_.remove(path);
  } catch (const RuntimeFailure&) {
    // The failure that stopped the join is the one to report.
  }
}

}  // namespace chain
