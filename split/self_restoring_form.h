// The self-restoring form: raw pieces that carry nothing but the source's bytes, and beside them
// two restore scripts named after the source: "<name>.bat" for `cmd` on Windows and "<name>.sh"
// for POSIX shells (run as "sh <name>.sh"). Both rebuild the source from the same pieces.
#pragma once

#include "split/split_run.h"

namespace tesselon {

class SelfRestoringForm final : public PieceForm {
 public:
  // Refuses a missing base name, a name the `cmd` script cannot hold (restore::batNameProblem),
  // and a rebuilt file or script whose name Windows would take for one of the pieces (letter
  // case is ignored there), since the script would then overwrite a piece while restoring.
  void check(const SplitPlan& plan) const override;

  // The pieces are raw.
  std::string header(const SplitPlan&, std::int64_t) const override { return {}; }  // merge:

  // The `cmd` script, then the shell script (executable). Refuses as check() does.
  // The POSIX script checks the rebuilt file against `source` where it is given.
  std::vector<CompanionFile> companions(const SplitPlan& plan,
                                        const integrity::Digest* source) const override;

  static QString batName(const QString& baseName) { return baseName + QStringLiteral(".bat"); }
  static QString shName(const QString& baseName) { return baseName + QStringLiteral(".sh"); }
};

}  // namespace tesselon
