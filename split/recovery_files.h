// The PAR2 recovery files a split writes beside its pieces: how many recovery slices the user
// asked for, the names they take, and their writing into the split's staged files.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

class StagedFiles;
struct SplitPlan;
struct CompanionFile;

// How much recovery data a split writes: none, a share of the piece files, or a count of piece
// files that may be lost.
struct RecoveryAmount {
  enum class Kind { kNone, kShare, kCount };
  Kind kind = Kind::kNone;
  qint64 value = 0;  // percent (1 to 100) for kShare, pieces (1 on) for kCount

  bool any() const { return kind != Kind::kNone; }
  // The recovery slices for a split into `pieceFiles` piece files: the share rounded up (at
  // least one), or the count.
  qint64 slicesFor(qint64 pieceFiles) const;
  friend bool operator==(const RecoveryAmount&, const RecoveryAmount&) = default;
};

// Reads "N%" (N a whole number from 1 to 100) or "K" (a whole number from 1 on); an empty text
// (spaces around are ignored) asks for none. Throws RuntimeFailure naming the text otherwise.
RecoveryAmount recoveryAmountFromText(const QString& text);

// The most recovery slices one set can carry.
inline constexpr qint64 kMostRecoverySlices = 65535;

// Refuses, with a RuntimeFailure, a recovery amount that the split `plan` cannot carry: more
// slices than piece files, or a set of more input slices than the format holds. Runs before
// anything is written.
void checkRecovery(const RecoveryAmount& amount, const SplitPlan& plan);

// The base of the recovery files' names (BASE.par2, BASE.volX+Y.par2) for `slices` recovery
// slices, chosen as the checksum file's name is (split/checksum_naming.h): the source's base
// name, then the first piece's name, then "NAME~2" and so on, the first whose names are all
// free: not hidden, none of `setNames` (regardless of letter case), and each either absent from
// the folder or a PAR2 file whose set lists this split's first piece (the same set split again).
// So no file of another set, nor any of the user's, is replaced. Throws RuntimeFailure when no
// base is free.
QString recoveryBaseNameFor(FileServices& files, const SplitPlan& plan, const QStringList& setNames,
                            qint64 slices);

// The names of the recovery files for `slices` slices under `base`, the index first.
QStringList recoveryFileNames(const QString& base, qint64 slices);

// Writes the recovery files of a split into `staged` (created with `create`, closed once
// complete): every piece file of `plan` (`pieceLengths[n - 1]` bytes each, read back from the
// staged files, never from the source) and every one of `companions`, one slice per piece of
// the largest piece file's size rounded up to a multiple of 4. Returns the names written, the
// index first. Throws RuntimeFailure for what fails, reading or writing.
QStringList writeRecoveryFiles(FileServices& files, StagedFiles& staged,
                               const std::function<FileNumber(const QString&)>& create,
                               const SplitPlan& plan, const std::vector<qint64>& pieceLengths,
                               const std::vector<CompanionFile>& companions, const QString& base,
                               qint64 slices);

}  // namespace tesselon
