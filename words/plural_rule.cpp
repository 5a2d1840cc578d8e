// The plural rule of a gettext header, parsed by recursive descent with C's precedences.
#include "words/plural_rule.h"

#include <cctype>
#include <charconv>

namespace tesselon {

namespace words {

// Turns the text of a Plural-Forms header into a small expression tree and evaluates it for a
// count to pick a translation form. PluralRule::parse cuts out the two values with valueAfter, and
// Parser appends the expression's nodes to a flat vector, operands before the operator that uses
// them. The root is therefore the last node, which is where formFor starts evaluate. Parsing
// reports failure as a negative index, passed up through each level, while a failed evaluation
// falls back to form 0.
enum class Op {
  kN,
  kNumber,
  kNot,
  kMul,
  kDiv,
  kMod,
  kAdd,
  kSub,
  kLess,
  kLessEq,
  kGreater,
  kGreaterEq,
  kEq,
  kNotEq,
  kAnd,
  kOr,
  kChoice
};

// Operands are indexes rather than pointers, because the vector may reallocate while it grows. -1
// marks an operand the operation doesn't have.
struct PluralRule::Node {
  Op op;
  unsigned long long value = 0;  // kNumber's
  int a = -1, b = -1, c = -1;    // the operands' node indexes
};

namespace {

using Node = PluralRule::Node;

// Deeper expressions are refused: no language's rule comes near, and hostile headers must not
// exhaust the stack.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // The expression up to its end (a ';' or the end of the text), or false.
  bool parseAll(std::vector<Node>* nodes) {
    // On failure the vector may hold a partial tree, so a caller must discard it.
    nodes_ = nodes;
    if (choice(0) < 0) return false;
    skipSpace();
    // Leftover text is refused: "n 2" parses as n and then stops at the 2.
    return at_ == text_.size() || text_[at_] == ';';
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Takes `token` when the text goes on with it.
  bool take(std::string_view token) {
    skipSpace();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  int add(Op op, int a = -1, int b = -1, int c = -1, unsigned long long value = 0) {
    nodes_->push_back({op, value, a, b, c});
    return static_cast<int>(nodes_->size()) - 1;
  }

  int choice(int depth) {
    if (depth > kMaxDepth) return -1;
    const int condition = orOf(depth + 1);
    // Without a "?" this level adds no node and hands on the condition's index, or its failure.
    if (condition < 0 || !take("?")) return condition;
    const int yes = choice(depth + 1);
    if (yes < 0 || !take(":")) return -1;
    // Parsing the last branch as a whole choice makes chains group to the right: "n==1 ? 0 : n==2
    // ? 1 : 2" needs no parentheses.
    const int no = choice(depth + 1);
    return no < 0 ? -1 : add(Op::kChoice, condition, yes, no);
  }
  // One level of left-associative binary operators: `next` parses the operands.
  template <typename Next>
  int binary(int depth, Next next, std::initializer_list<std::pair<std::string_view, Op>> ops) {
    if (depth > kMaxDepth) return -1;
    int left = (this->*next)(depth + 1);
    while (left >= 0) {
      bool found = false;
      for (const auto& [token, op] : ops) {
        // The callers list "<=" before "<", so that "<" never takes the start of "<=".
        if (take(token)) {
          const int right = (this->*next)(depth + 1);
          // The result so far becomes the left operand of the next operator, so "n-2-1" is
          // (n-2)-1, which gives 2 for n = 5.
          left = right < 0 ? -1 : add(op, left, right);
          found = true;
          break;
        }
      }
      if (!found) break;
    }
    return left;
  }
  int orOf(int depth) { return binary(depth, &Parser::andOf, {{"||", Op::kOr}}); }
  int andOf(int depth) { return binary(depth, &Parser::equality, {{"&&", Op::kAnd}}); }
  int equality(int depth) {
    return binary(depth, &Parser::relation, {{"==", Op::kEq}, {"!=", Op::kNotEq}});
  }
  int relation(int depth) {
    return binary(
        depth, &Parser::sum,
        {{"<=", Op::kLessEq}, {">=", Op::kGreaterEq}, {"<", Op::kLess}, {">", Op::kGreater}});
  }
  int sum(int depth) { return binary(depth, &Parser::product, {{"+", Op::kAdd}, {"-", Op::kSub}}); }
  int product(int depth) {
    return binary(depth, &Parser::unary, {{"*", Op::kMul}, {"/", Op::kDiv}, {"%", Op::kMod}});
  }
  int unary(int depth) {
    if (depth > kMaxDepth) return -1;
    skipSpace();
    // A "!" followed by "=" is not taken as a negation; it falls through to primary, which refuses
    // it.
    if (at_ + 1 < text_.size() && text_[at_] == '!' && text_[at_ + 1] != '=') {
      ++at_;
      const int operand = unary(depth + 1);
      return operand < 0 ? -1 : add(Op::kNot, operand);
    }
    return primary(depth + 1);
  }
  int primary(int depth) {
    if (depth > kMaxDepth) return -1;
    if (take("(")) {
      // One pair of parentheses costs nine levels, from choice down to primary and back. Primary
      // is at depth 8 without any and at 62 inside six pairs; a seventh pair exceeds kMaxDepth and
      // is refused.
      const int inner = choice(depth + 1);
      return inner >= 0 && take(")") ? inner : -1;
    }
    if (take("n")) return add(Op::kN);
    skipSpace();
    unsigned long long value = 0;
    const auto [end, error] =
        std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    // A number too large for unsigned long long is refused here too, as from_chars reports it as
    // an error.
    if (error != std::errc{} || end == text_.data() + at_) return -1;
    at_ = static_cast<std::size_t>(end - text_.data());
    return add(Op::kNumber, -1, -1, -1, value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Node>* nodes_ = nullptr;
};

// The value of node `at` for `n`; false where it divides by zero.
bool evaluate(const std::vector<Node>& nodes, int at, unsigned long long n,
              unsigned long long* value) {
  const Node& node = nodes[static_cast<std::size_t>(at)];
  unsigned long long a = 0, b = 0;
  switch (node.op) {
    case Op::kN:
      *value = n;
      return true;
    case Op::kNumber:
      *value = node.value;
      return true;
    case Op::kNot:
      if (!evaluate(nodes, node.a, n, &a)) return false;
      *value = !a;
      return true;
    case Op::kChoice:
      if (!evaluate(nodes, node.a, n, &a)) return false;
      // Only the chosen branch is evaluated, so "n ? 10 / n : 0" gives 0 for n = 0 instead of
      // failing on the division.
      return evaluate(nodes, a ? node.b : node.c, n, value);
    case Op::kAnd:
    case Op::kOr:
      // Short-circuit, as C does.
      if (!evaluate(nodes, node.a, n, &a)) return false;
      // True when the left side settles the result: 0 for "&&", nonzero for "||". Otherwise the
      // right side decides alone.
      if ((node.op == Op::kAnd) != (a != 0)) {
        *value = a != 0;
        return true;
      }
      if (!evaluate(nodes, node.b, n, &b)) return false;
      *value = b != 0;
      return true;
    default:
      break;
  }
  if (!evaluate(nodes, node.a, n, &a) || !evaluate(nodes, node.b, n, &b)) return false;
  switch (node.op) {
    case Op::kMul:
      *value = a * b;
      return true;
    case Op::kDiv:
    case Op::kMod:
      // Integer division by zero is undefined behaviour in C++, so it has to be caught before the
      // operator runs.
      if (b == 0) return false;
      *value = node.op == Op::kDiv ? a / b : a % b;
      return true;
    case Op::kAdd:
      *value = a + b;
      return true;
    // Unsigned arithmetic wraps: "n-1" for n = 0 gives the largest value, which formFor then turns
    // into form 0.
    case Op::kSub:
      *value = a - b;
      return true;
    case Op::kLess:
      *value = a < b;
      return true;
    case Op::kLessEq:
      *value = a <= b;
      return true;
    case Op::kGreater:
      *value = a > b;
      return true;
    case Op::kGreaterEq:
      *value = a >= b;
      return true;
    case Op::kEq:
      *value = a == b;
      return true;
    case Op::kNotEq:
      *value = a != b;
      return true;
    default:
      return false;
  }
}

// The text after `key=` in `line` (spaces allowed around '='), up to the end; empty view and
// false where the key is absent.
bool valueAfter(std::string_view line, std::string_view key, std::string_view* value) {
  for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
    // A whole word: "plural" must not match inside "nplurals".
    if (at > 0 && std::isalpha(static_cast<unsigned char>(line[at - 1]))) continue;
    std::size_t next = at + key.size();
    while (next < line.size() && line[next] == ' ') ++next;
    // The value runs to the end of the line. In "nplurals=2; plural=n != 1;" the number's text is
    // "2; plural=n != 1;", and both readers stop at the first ";".
    if (next < line.size() && line[next] == '=') {
      *value = line.substr(next + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

PluralRule::PluralRule() {
  auto nodes = std::make_shared<std::vector<Node>>();
  // The result needs no check because this literal parses: it gives form 0 for 1, and form 1 for 0
  // or 2.
  Parser("n != 1").parseAll(nodes.get());
  nodes_ = std::move(nodes);
}

// Nothing is returned for a header that can't be read; MoCatalogue::parse then keeps the default
// English rule.
std::optional<PluralRule> PluralRule::parse(std::string_view pluralForms) {
  std::string_view formsText, expression;
  if (!valueAfter(pluralForms, "nplurals", &formsText) ||
      !valueAfter(pluralForms, "plural", &expression)) {
    return std::nullopt;
  }
  while (!formsText.empty() && formsText.front() == ' ') formsText.remove_prefix(1);
  std::size_t forms = 0;
  const auto [end, error] =
      std::from_chars(formsText.data(), formsText.data() + formsText.size(), forms);
  // At least one form is required, since formFor falls back to form 0.
  if (error != std::errc{} || end == formsText.data() || forms < 1 || forms > 100) {
    return std::nullopt;
  }
  auto nodes = std::make_shared<std::vector<Node>>();
  if (!Parser(expression).parseAll(nodes.get())) return std::nullopt;
  PluralRule rule;
  rule.forms_ = forms;
  rule.nodes_ = std::move(nodes);
  return rule;
}

std::size_t PluralRule::formFor(unsigned long long count) const {
  unsigned long long form = 0;
  // The last node exists because the constructor and parse both store a fully parsed expression.
  if (!evaluate(*nodes_, static_cast<int>(nodes_->size()) - 1, count, &form)) return 0;
  // The comparison comes before the cast, so a huge value can't be narrowed into a valid form.
  // With three forms, a result of 3 gives form 0.
  return form < forms_ ? static_cast<std::size_t>(form) : 0;
}

}  // namespace words

}  // namespace tesselon
