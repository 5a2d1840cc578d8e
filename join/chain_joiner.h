// The chain joiner: rebuilds a split file from its chain of pieces, in the pieces' folder.
//
// The data of every piece is appended to the temporary file "TSLTemp.ede" in the first piece's
// folder (a leftover of that name is deleted first; the new one is created afresh, so a link
// planted under the name is never followed). Once the end piece is taken, the temporary file
// is renamed to the base name the end piece carries, or to that name followed by "TSL.bak" when
// the first name is taken. The rename never replaces a file, and the pieces are only read.
#pragma once

#include <QString>

#include "join/chain_reader.h"
#include "platform/file_services.h"

namespace chain {

inline constexpr char16_t kTempName[] = u"TSLTemp.ede";
inline constexpr char16_t kTakenSuffix[] = u"TSL.bak";

// The name the rebuilt file gets in `folder` for the base name `baseName`: the base name, or
// the base name followed by "TSL.bak" when something stands under the base name already.
QString rebuiltName(FileServices& files, const QString& folder, const QString& baseName);

class ChainJoiner {
 public:
  explicit ChainJoiner(FileServices& files) : files_(files), reader_(files) {}

  // Rebuilds the file split into the chain that begins with `firstPiece` (see
  // ChainReader::follow for how the chain is followed and when it is broken).
  //  - kComplete: the rebuilt file stands under rebuiltPath(); the temporary file is gone.
  //  - kMissing, kBroken: the chain stops at state().piecePath; nothing is renamed, and the
  //    temporary file holds the data of the pieces before it (there is none when the first
  //    piece is missing or broken, and a leftover temporary file is then left alone).
  // Throws RuntimeFailure when the system refuses a step: a piece cannot be read, the
  // temporary file cannot be written, or the rename fails (both names are taken, for
  // instance), in which case the temporary file keeps the whole rebuilt data. Nothing is open
  // once it returns or throws.
  ChainEnd join(const QString& firstPiece);

  const ChainState& state() const { return reader_.state(); }
  QString tempPath() const { return tempPath_; }
  FileNumber tempNumber() const { return temp_; }  // the number the temporary file had
  QString rebuiltName() const { return rebuiltName_; }
  QString rebuiltPath() const { return rebuiltPath_; }

 private:
  void openTemp();
  void closeTemp();

  FileServices& files_;
  ChainReader reader_;
  QString tempPath_;
  FileNumber temp_ = 0;
  bool tempOpen_ = false;
  QString rebuiltName_;
  QString rebuiltPath_;
};

}  // namespace chain
