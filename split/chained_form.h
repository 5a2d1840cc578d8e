// The chained piece format: every piece starts with a text header that names the next piece.
//
// Header: a 3-character magic ("TSB" first piece, "TSL" middle piece, "TSE" end piece), a length
// field of four decimal digits giving N, and a name field of N characters: the next piece's file
// name, or in the end piece the source's base name. The data follows directly. N counts
// characters. A name field is written in Windows-31J when that code page holds the name and a
// reader that tries UTF-8 first cannot take those bytes for another name; otherwise in UTF-8
// (ASCII names are the same bytes in both). The reader (join/chain_header.h) tries UTF-8 first.
#pragma once

#include "split/split_run.h"

namespace chain {

inline constexpr char kFirstMagic[] = "TSB";
inline constexpr char kMiddleMagic[] = "TSL";
inline constexpr char kEndMagic[] = "TSE";
inline constexpr qsizetype kMagicSize = 3;
inline constexpr qsizetype kLengthFieldSize = 4;
inline constexpr qsizetype kLongestName = 9999;  // what four digits can count

// The header bytes for a piece of `magic` whose name field is `name`, in the code page above.
QByteArray header(const char* magic, const QString& name);

}  // namespace chain

class ChainedForm final : public PieceForm {
 public:
  void check(const SplitPlan& plan) const override;
  QByteArray header(const SplitPlan& plan, qint64 n) const override;
  std::vector<CompanionFile> companions(const SplitPlan&) const override { return {}; }
};
