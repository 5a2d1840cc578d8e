// The command line's options, read argument by argument.
#include "cli/options.h"

#include <stdexcept>

namespace tesselon {

namespace cli {

namespace {

// The bytes of the UTF-8 character that begins at `at` (1 for a byte that begins none), so that
// an unknown short option is named whole ("-é", not half of it).
std::size_t characterBytes(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t n = 1;
  while (n < bytes && at + n < text.size() &&
         (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

const DeclaredOption* longOption(std::span<const DeclaredOption> declarations,
                                 std::string_view name) {
  if (name.empty()) return nullptr;
  for (const DeclaredOption& declared : declarations) {
    if (declared.name == name) return &declared;
  }
  return nullptr;
}

const DeclaredOption* shortOption(std::span<const DeclaredOption> declarations, char letter) {
  for (const DeclaredOption& declared : declarations) {
    if (declared.letter != 0 && declared.letter == letter) return &declared;
  }
  return nullptr;
}

}  // namespace

std::size_t ParsedArguments::indexOf(std::string_view name) const {
  for (std::size_t i = 0; i < declarations_.size(); ++i) {
    const DeclaredOption& declared = declarations_[i];
    if (declared.name.empty() ? name.size() == 1 && name[0] == declared.letter
                              : declared.name == name) {
      return i;
    }
  }
  throw std::logic_error("no option --" + std::string(name) + " was declared");
}

void ParsedArguments::note(OptionSlip::Kind kind, std::string option) {
  // An unknown option is the likeliest cause of what follows it (a value taken for an operand),
  // so it is told before any other slip.
  if (slip_.kind == OptionSlip::kNone ||
      (kind == OptionSlip::kUnknown && slip_.kind != OptionSlip::kUnknown)) {
    slip_ = {kind, std::move(option)};
  }
}

ParsedArguments parseArguments(std::span<const DeclaredOption> declarations,
                               std::span<const std::string> arguments, OperandOrder order) {
  ParsedArguments parsed(declarations);
  auto give = [&](const DeclaredOption* declared, std::string value = {}) {
    ParsedArguments::Given& given =
        parsed.given_[static_cast<std::size_t>(declared - declarations.data())];
    given.set = true;
    given.value = std::move(value);
  };
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasNext = i + 1 < arguments.size();
    if (onlyOperands || argument.size() < 2 || argument[0] != '-') {
      // Operands, a lone "-" among them.
      parsed.operands_.push_back(argument);
      if (order == OperandOrder::kBeforeOperands) onlyOperands = true;
    } else if (argument == "--") {
      onlyOperands = true;
    } else if (argument[1] == '-') {
      const std::string_view body = std::string_view(argument).substr(2);
      const std::size_t equals = body.find('=');
      const std::string written = "--" + std::string(body.substr(0, equals));
      const DeclaredOption* declared = longOption(declarations, body.substr(0, equals));
      if (declared == nullptr) {
        parsed.note(OptionSlip::kUnknown, written);
      } else if (!declared->takesValue) {
        // Given all the same, so that "--help=1" still shows the help.
        give(declared);
        if (equals != std::string_view::npos) parsed.note(OptionSlip::kUnexpectedValue, written);
      } else if (equals != std::string_view::npos) {
        give(declared, std::string(body.substr(equals + 1)));
      } else if (hasNext) {
        give(declared, arguments[++i]);
      } else {
        parsed.note(OptionSlip::kMissingValue, written);
      }
    } else {
      // A cluster of short options; one that takes a value ends it.
      for (std::size_t at = 1; at < argument.size();) {
        const std::size_t bytes = characterBytes(argument, at);
        const std::string written = "-" + argument.substr(at, bytes);
        const DeclaredOption* declared =
            bytes == 1 ? shortOption(declarations, argument[at]) : nullptr;
        if (declared == nullptr) {
          parsed.note(OptionSlip::kUnknown, written);
          at += bytes;
          continue;
        }
        const bool more = at + 1 < argument.size();
        if (declared->takesValue) {
          // "-s10M", and "-s=10M" as "--size=10M"
          const std::size_t from = more && argument[at + 1] == '=' ? at + 2 : at + 1;
          if (more) {
            give(declared, argument.substr(from));
          } else if (hasNext) {
            give(declared, arguments[++i]);
          } else {
            parsed.note(OptionSlip::kMissingValue, written);
          }
          break;
        }
        give(declared);
        if (more && argument[at + 1] == '=') {
          parsed.note(OptionSlip::kUnexpectedValue, written);
          break;
        }
        ++at;
      }
    }
  }
  return parsed;
}

}  // namespace cli

}  // namespace tesselon
