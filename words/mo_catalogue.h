// A reader of the GNU gettext binary catalogue (the .mo file msgfmt writes), in standard C++
// alone: tesselon-cli reads its catalogue itself, on systems without libintl and under any C
// library locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "words/plural_rule.h"

namespace tesselon {

namespace words {

class MoCatalogue {
 public:
  // The catalogue held by `bytes` (a .mo file of either byte order, major revision 0 or 1), or
  // nothing when they are not one: a wrong magic number, a table or a string that lies outside
  // the bytes or is not NUL-terminated. Every check is made here; a catalogue that exists reads
  // safely. A header without a Plural-Forms line (or one that cannot be read) gives the English
  // rule, as GNU gettext does.
  static std::optional<MoCatalogue> parse(std::string_view bytes);

  // The translation of `msgid` (a message without context): nothing where the catalogue has
  // none or an empty one. For a plural entry this is its first form.
  std::optional<std::string_view> find(std::string_view msgid) const;

  // The form of the plural entry whose singular msgid is `singular` that the catalogue's rule
  // picks for `count`: nothing where the catalogue has no such entry or that form is empty.
  std::optional<std::string_view> findPlural(std::string_view singular,
                                             unsigned long long count) const;

  // Every msgid the catalogue holds (a plural entry's singular), the header's empty one aside.
  std::vector<std::string_view> msgids() const;

  const PluralRule& pluralRule() const { return pluralRule_; }

 private:
  MoCatalogue() = default;

  // The forms of `msgid`'s translation, split at their NULs; empty when there is none.
  std::vector<std::string_view> formsOf(std::string_view msgid) const;

  // The file's bytes; the views below point into them (a vector keeps its buffer when moved).
  std::vector<char> bytes_;
  std::unordered_map<std::string_view, std::string_view> translations_;
  PluralRule pluralRule_;
};

}  // namespace words

}  // namespace tesselon
