// A chain with recovery files, and the damage done to its pieces, for the tests of repair on the
// way (a join, the stream of `join --out -`, the window's join, each meeting lost pieces).
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

#include "tests/temp_folder.h"

namespace tesselon {

// The set: kRepairSourceBytes of patternBytes(…, kRepairSeed) as "data.bin", split by the real
// tesselon-cli into 10 KB pieces (file_0001.tsl … file_0005.tsl, the last one short) with
// kRecoverySlices recovery slices and the checksum file "data.bin.sha256".
inline constexpr qint64 kRepairSourceBytes = 45000;
inline constexpr quint32 kRepairSeed = 11;
inline constexpr int kRecoverySlices = 2;

QByteArray repairSource();

// Splits repairSource() in `temp` as above; returns the pieces' folder (`temp`/tesselon).
QString splitWithRecoverySlices(const TempFolder& temp);

enum class PieceHarm { kDelete, kCut, kFlip };

struct PieceDamage {
  const char* name;
  std::vector<std::pair<PieceHarm, QString>> harms;
  bool repairable = true;  // no more pieces lost than kRecoverySlices
};

// Deleted, cut to half and one byte flipped; the first, a middle and the end piece; one piece,
// kRecoverySlices pieces, and one more than that.
const std::vector<PieceDamage>& pieceDamages();

// Does the damage `d` to the pieces in `folder`; fails the current test when it cannot.
void harmPieces(const QString& folder, const PieceDamage& d);

// The SHA-256 of `bytes`, in hex: what the rebuilt bytes are compared by.
QByteArray sha256Hex(const QByteArray& bytes);

// The user's words for a harm as the join tells it ("ありません" for a deleted piece, else
// "壊れています").
QString harmWords(PieceHarm harm);

}  // namespace tesselon
