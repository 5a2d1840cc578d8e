// A catalogue's plural rule: the "Plural-Forms: nplurals=N; plural=EXPRESSION;" line of a
// gettext header, EXPRESSION being the C expression in n that gettext defines (numbers, n,
// ! * / % + - < <= > >= == != && || ?: and brackets).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tesselon {

namespace words {

class PluralRule {
 public:
  // The English rule (two forms, the first for n == 1), GNU gettext's default.
  PluralRule();

  // The rule the value of a Plural-Forms header line states, or nothing when it cannot be read
  // (no nplurals or plural, nplurals outside 1..100, an expression that does not parse).
  static std::optional<PluralRule> parse(std::string_view pluralForms);

  // The number of forms a plural entry holds.
  std::size_t forms() const { return forms_; }

  // The index of the form for `count`: the expression's value, 0 where it is not below forms()
  // (or divides by zero), as GNU gettext answers.
  std::size_t formFor(unsigned long long count) const;

  // A node of a parsed expression (plural_rule.cpp defines it).
  struct Node;

 private:
  std::size_t forms_ = 2;
  // The expression's nodes; the last one is its root. Shared so that rules copy cheaply.
  std::shared_ptr<const std::vector<Node>> nodes_;
};

}  // namespace words

}  // namespace tesselon
