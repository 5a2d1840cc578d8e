// The self-restoring form's checks and restore scripts.
#include "split/self_restoring_form.h"

#include <cstdint>
#include <string_view>

#include "platform/case_folding.h"
#include "platform/failure.h"
#include "split/piece_naming.h"
#include "split/plan_fields.h"
#include "split/restore_scripts.h"
#include "words/translation.h"

namespace tesselon {

namespace {

using planfields::utf8;

// The code points of the UTF-8 `text`; a byte that begins no well-formed character stands as
// U+FFFD.
std::u32string codePointsOf(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      points += U'\uFFFD';
      ++i;
      continue;
    }
    points += c;
    i += length;
  }
  return points;
}

// True when the code points `a` and `b` are the same but for letter case.
bool sameFolded(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (casefold::folded(a[i]) != casefold::folded(b[i])) return false;
  }
  return true;
}

// The number of the piece of `plan` that Windows would open for `name` (letter case ignored),
// or 0 when `name` is none of them. Compared character by character: a character and its other
// case may differ in their UTF-8 lengths (the Kelvin sign and "k").
std::int64_t pieceNumberOf(const SplitPlan& plan, const std::string& name) {
  const std::u32string whole = codePointsOf(name);
  const std::u32string prefix = codePointsOf(utf8(plan.prefix));
  const std::u32string extension = codePointsOf(utf8(plan.extension));
  if (whole.size() < prefix.size() + extension.size()) return 0;
  const std::size_t digits = whole.size() - prefix.size() - extension.size();
  if (digits < 4 || digits > 18) return 0;
  const std::u32string_view view(whole);
  if (!sameFolded(view.substr(0, prefix.size()), prefix) ||
      !sameFolded(view.substr(whole.size() - extension.size()), extension)) {
    return 0;
  }
  std::string middle;
  std::int64_t n = 0;
  for (char32_t c : view.substr(prefix.size(), digits)) {
    if (c < U'0' || c > U'9') return 0;
    middle += static_cast<char>(c);
    n = n * 10 + (c - U'0');
  }
  if (n < 1 || n > plan.pieces + 1 || naming::pieceNumberText(n) != middle) return 0;
  return n;
}

void refuse(const std::string& message) { throw RuntimeFailure("split", {}, message); }

}  // namespace

void SelfRestoringForm::check(const SplitPlan& plan) const {
  const std::string baseName = utf8(plan.baseName);
  if (baseName.empty()) refuse(words::text("The file to split has no name."));
  // The first piece's name holds every character of the prefix and the extension.
  for (const std::string& name : {baseName, utf8(plan.pieceName(1))}) {
    if (std::string problem = restore::batNameProblem(name); !problem.empty()) refuse(problem);
  }
  for (const std::string& name : {baseName, batName(baseName), shName(baseName)}) {
    if (std::int64_t n = pieceNumberOf(plan, name)) {
      refuse(words::text("\"%1\" has the name of the piece \"%2\" (Windows ignores letter "
                         "case) and would destroy it when the file is restored. Change the name.")
                 .arg(name, utf8(plan.pieceName(n))));
    }
  }
}

std::vector<CompanionFile> SelfRestoringForm::companions(const SplitPlan& plan,
                                                         const integrity::Digest* source) const {
  check(plan);
  const std::string baseName = utf8(plan.baseName);
  std::vector<restore::ScriptPiece> pieces;
  pieces.reserve(static_cast<size_t>(plan.pieces + 1));
  for (std::int64_t n = 1; n <= plan.pieces + 1; ++n) {
    pieces.push_back({utf8(plan.pieceName(n)), plan.bytesOf(n)});
  }
  using Name = decltype(CompanionFile::name);
  using Content = decltype(CompanionFile::content);
  std::vector<CompanionFile> files;
  files.push_back({planfields::as<Name>(batName(baseName)),
                   planfields::as<Content>(restore::batScript(baseName, pieces)), false});
  std::optional<integrity::Digest> expected;
  if (source) expected = *source;
  files.push_back({planfields::as<Name>(shName(baseName)),
                   planfields::as<Content>(restore::shScript(baseName, pieces, expected)), true});
  return files;
}

}  // namespace tesselon
