// The self-restoring form's checks and restore scripts.
#include "split/self_restoring_form.h"

#include "platform/failure.h"
#include "split/piece_naming.h"
#include "split/restore_scripts.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }  // merge:

// The number of the piece of `plan` that Windows would open for `name` (letter case ignored),
// or 0 when `name` is none of them.
qint64 pieceNumberOf(const SplitPlan& plan, const QString& name) {
  const QString prefix = q(plan.prefix), extension = q(plan.extension);  // merge:
  const qsizetype digits = name.size() - prefix.size() - extension.size();  // merge:
  if (digits < 4 || digits > 18) return 0;
  if (!name.startsWith(prefix, Qt::CaseInsensitive) ||       // merge:
      !name.endsWith(extension, Qt::CaseInsensitive)) {  // merge:
    return 0;
  }
  const QString middle = name.mid(prefix.size(), digits);  // merge:
  for (QChar c : middle) {
    if (c < u'0' || c > u'9') return 0;
  }
  const qint64 n = middle.toLongLong();
  if (n < 1 || n > plan.pieces + 1 || naming::pieceNumberText(n) != middle) return 0;
  return n;
}

void refuse(const QString& message) { throw RuntimeFailure(u"split"_s, {}, message); }

}  // namespace

void SelfRestoringForm::check(const SplitPlan& plan) const {
  const QString baseName = q(plan.baseName);  // merge:
  if (baseName.isEmpty()) refuse(words::text("The file to split has no name."));
  // The first piece's name holds every character of the prefix and the extension.
  for (const QString& name : {baseName, q(plan.pieceName(1))}) {  // merge:
    if (QString problem = restore::batNameProblem(name); !problem.isEmpty()) refuse(problem);
  }
  for (const QString& name : {baseName, batName(baseName), shName(baseName)}) {  // merge:
    if (qint64 n = pieceNumberOf(plan, name)) {
      refuse(words::text("\"%1\" has the name of the piece \"%2\" (Windows ignores letter "
                         "case) and would destroy it when the file is restored. Change the name.")
                 .arg(name, q(plan.pieceName(n))));  // merge:
    }
  }
}

std::vector<CompanionFile> SelfRestoringForm::companions(const SplitPlan& plan,
                                                         const integrity::Digest* source) const {
  check(plan);
  std::vector<restore::ScriptPiece> pieces;
  pieces.reserve(static_cast<size_t>(plan.pieces + 1));
  for (qint64 n = 1; n <= plan.pieces + 1; ++n)
    pieces.push_back({q(plan.pieceName(n)), plan.bytesOf(n)});  // merge:
  const QString baseName = q(plan.baseName);                  // merge:
  std::vector<CompanionFile> files;
  files.push_back({batName(baseName).toStdString(),                        // merge:
                   restore::batScript(baseName, pieces).toStdString(), false});  // merge:
  std::optional<integrity::Digest> expected;
  if (source) expected = *source;
  files.push_back(
      {shName(baseName).toStdString(),                                 // merge:
       restore::shScript(baseName, pieces, expected).toStdString(), true});  // merge:
  return files;
}

}  // namespace tesselon
