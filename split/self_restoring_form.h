// The self-restoring form: raw pieces that carry nothing but the source's bytes, and beside them
// two restore scripts named after the source: "<name>.bat" for `cmd` on Windows and "<name>.sh"
// for POSIX shells (run as "sh <name>.sh"). Both rebuild the source from the same pieces.
#pragma once

#include <string>
#include <utility>

#include "split/split_run.h"

#ifdef QT_CORE_LIB
#include <QString>
#include <concepts>
#endif

namespace tesselon {

namespace detail {

// merge: the types of PieceForm::header (split/split_run.h), whichever they are, so that the
// override below needs no change when split_run.h moves to standard types.
template <typename>
struct HeaderHook;
template <typename Bytes, typename Plan, typename Number>
struct HeaderHook<Bytes (PieceForm::*)(Plan, Number) const> {
  using bytes = Bytes;
  using number = Number;
};
using PieceHeaderBytes = HeaderHook<decltype(&PieceForm::header)>::bytes;
using PieceHeaderNumber = HeaderHook<decltype(&PieceForm::header)>::number;

}  // namespace detail

class SelfRestoringForm final : public PieceForm {
 public:
  // Refuses a missing base name, a name the `cmd` script cannot hold (restore::batNameProblem),
  // and a rebuilt file or script whose name Windows would take for one of the pieces (letter
  // case is ignored there), since the script would then overwrite a piece while restoring.
  void check(const SplitPlan& plan) const override;

  // The pieces are raw.
  detail::PieceHeaderBytes header(const SplitPlan&, detail::PieceHeaderNumber) const override {
    return {};
  }

  // The `cmd` script, then the shell script (executable). Refuses as check() does.
  // The POSIX script checks the rebuilt file against `source` where it is given.
  std::vector<CompanionFile> companions(const SplitPlan& plan,
                                        const integrity::Digest* source) const override;

  // The names of the scripts for the source `baseName` (UTF-8).
  static std::string batName(const std::string& baseName) { return baseName + ".bat"; }
  static std::string shName(const std::string& baseName) { return baseName + ".sh"; }

#ifdef QT_CORE_LIB
  // For callers still on QString (templates, so that calls on standard types never find them).
  template <typename S>
  requires std::same_as<S, QString>
  static QString batName(const S& baseName) { return baseName + QStringLiteral(".bat"); }
  template <typename S>
  requires std::same_as<S, QString>
  static QString shName(const S& baseName) { return baseName + QStringLiteral(".sh"); }
#endif
};

}  // namespace tesselon
