// Tests of the option parser: a table of argument lists and what each gives, for the command
// options of split and the program's own.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tesselon;
using namespace tesselon::cli;

namespace {

// Runs parseArguments on small argument lists and compares the options, operands and slip it hands
// back with the expected ones. The table-driven part turns each Case into a test of its own: the
// list is parsed against kSplitLike with operands allowed anywhere, and given() flattens the
// result into strings that compare directly with the row. Two plain tests cover what the table
// leaves out: the order in which the first operand ends the options, and lookup by letter or by an
// undeclared name. The order of kSplitLike matters, because given() reports options in that order.
constexpr DeclaredOption kSplitLike[] = {
    {'s', "size", true}, {'n', "number", true}, {0, "name", true}, {0, "force"},
    {'q', "quiet"},      {'v', "verbose"},      {'h', "help"},
};

// One argument list and what it must give: the options set ("size=10M" for a value, "quiet"
// for a switch), the operands, and the slip.
struct Case {
  // Becomes the test's name once characters other than letters and digits turn into underscores,
  // so two rows must differ in more than punctuation.
  const char* what;
  std::vector<std::string> arguments;
  // Listed in the order of kSplitLike, not as typed: "-qs10" is expected as "size=10", "quiet".
  std::vector<std::string> options;
  std::vector<std::string> operands;
  // Rows that parse without a slip leave out this and the next field, so they also check that no
  // slip was noted.
  OptionSlip::Kind slip = OptionSlip::kNone;
  std::string slipOption = {};
};

// What `parsed` holds, in the form of Case::options.
std::vector<std::string> given(const ParsedArguments& parsed) {
  std::vector<std::string> found;
  // Each option is asked for by its long name, so every entry of kSplitLike needs one; an empty
  // name would make the lookup throw std::logic_error.
  for (const DeclaredOption& declared : kSplitLike) {
    if (!parsed.isSet(declared.name)) continue;
    // An option given an empty value shows as "number=", which keeps it apart from one that was
    // not given and is skipped above.
    found.push_back(declared.takesValue
                        ? std::string(declared.name) + "=" + parsed.value(declared.name)
                        : std::string(declared.name));
  }
  return found;
}

class OptionTable : public ::testing::TestWithParam<Case> {};

TEST_P(OptionTable, GivesTheOptionsOperandsAndSlip) {
  const Case& c = GetParam();
  const ParsedArguments parsed = parseArguments(kSplitLike, c.arguments, OperandOrder::kAnywhere);
  EXPECT_EQ(given(parsed), c.options);
  EXPECT_EQ(parsed.operands(), c.operands);
  // Both the kind and the spelling are checked, as the parser reports an option as typed: "-q=1"
  // gives "-q", not "--quiet".
  EXPECT_EQ(parsed.slip().kind, c.slip);
  EXPECT_EQ(parsed.slip().option, c.slipOption);
}

// The slip rows pin which slip wins. In "--force=1 --fast -y" the unexpected value is noted first,
// the unknown "--fast" replaces it, and "-y" changes nothing because an unknown option is already
// held. An unknown option takes no value, so the "3" after "--siz" lands among the operands.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTable,
    ::testing::Values(
        Case{"nothing", {}, {}, {}},
        Case{"long with equals", {"--size=10M", "f"}, {"size=10M"}, {"f"}},
        Case{"long then value", {"--size", "10M", "f"}, {"size=10M"}, {"f"}},
        Case{"short then value", {"-s", "10M", "f"}, {"size=10M"}, {"f"}},
        Case{"short with value attached", {"-s10M", "f"}, {"size=10M"}, {"f"}},
        Case{"short with equals", {"-s=10M", "f"}, {"size=10M"}, {"f"}},
        Case{"cluster", {"-qv", "f"}, {"quiet", "verbose"}, {"f"}},
        Case{"cluster ending in a value", {"-qs10", "f"}, {"size=10", "quiet"}, {"f"}},
        Case{"cluster then value", {"-qs", "10", "f"}, {"size=10", "quiet"}, {"f"}},
        Case{"value taken whole", {"-sq", "f"}, {"size=q"}, {"f"}},
        Case{"value with a dash", {"--size", "-5", "f"}, {"size=-5"}, {"f"}},
        Case{"value like an option", {"-n", "--help", "f"}, {"number=--help"}, {"f"}},
        Case{"empty value after equals", {"--number=", "f"}, {"number="}, {"f"}},
        Case{"empty value as argument", {"-n", "", "f"}, {"number="}, {"f"}},
        Case{"empty short value", {"-n=", "f"}, {"number="}, {"f"}},
        Case{"value holding equals", {"--name=a=b", "-"}, {"name=a=b"}, {"-"}},
        Case{"options after operands", {"f", "--size", "7", "-q"}, {"size=7", "quiet"}, {"f"}},
        Case{"last value counts", {"--size", "1", "-s2", "--size=3", "f"}, {"size=3"}, {"f"}},
        Case{"switch twice", {"-q", "--quiet", "f"}, {"quiet"}, {"f"}},
        Case{"lone dash", {"--name", "x", "-"}, {"name=x"}, {"-"}},
        Case{"double dash ends options",
             {"--", "-s", "--size", "3", "-"},
             {},
             {"-s", "--size", "3", "-"}},
        Case{"double dash after operands", {"f", "--", "-q"}, {}, {"f", "-q"}},
        Case{"second double dash", {"--", "--"}, {}, {"--"}}, Case{"empty operand", {""}, {}, {""}},
        Case{"three dashes", {"---x", "f"}, {}, {"f"}, OptionSlip::kUnknown, "---x"},
        Case{"unknown long", {"--fast", "f"}, {}, {"f"}, OptionSlip::kUnknown, "--fast"},
        Case{"unknown long with value",
             {"--fast=3", "f"},
             {},
             {"f"},
             OptionSlip::kUnknown,
             "--fast"},
        Case{"no abbreviation", {"--siz", "3", "f"}, {}, {"3", "f"}, OptionSlip::kUnknown, "--siz"},
        Case{"a letter is no long name", {"--q", "f"}, {}, {"f"}, OptionSlip::kUnknown, "--q"},
        Case{"letter case", {"--SIZE", "1"}, {}, {"1"}, OptionSlip::kUnknown, "--SIZE"},
        Case{"empty long name", {"--=x", "f"}, {}, {"f"}, OptionSlip::kUnknown, "--"},
        Case{"unknown short", {"-x", "f"}, {}, {"f"}, OptionSlip::kUnknown, "-x"},
        Case{"unknown in a cluster",
             {"-qxv", "f"},
             {"quiet", "verbose"},
             {"f"},
             OptionSlip::kUnknown,
             "-x"},
        Case{"unknown character", {"-é", "--サイズ"}, {}, {}, OptionSlip::kUnknown, "-é"},
        Case{"unknown after a value slip",
             {"--force=1", "--fast", "-y"},
             {"force"},
             {},
             OptionSlip::kUnknown,
             "--fast"},
        Case{"missing long value", {"f", "--size"}, {}, {"f"}, OptionSlip::kMissingValue, "--size"},
        Case{
            "missing short value", {"f", "-qn"}, {"quiet"}, {"f"}, OptionSlip::kMissingValue, "-n"},
        Case{"switch with a value",
             {"--force=yes", "f"},
             {"force"},
             {"f"},
             OptionSlip::kUnexpectedValue,
             "--force"},
        Case{"short switch with a value",
             {"-q=1", "f"},
             {"quiet"},
             {"f"},
             OptionSlip::kUnexpectedValue,
             "-q"},
        Case{"first of two slips",
             {"--force=1", "-q=2"},
             {"force", "quiet"},
             {},
             OptionSlip::kUnexpectedValue,
             "--force"},
        Case{"help beside a slip",
             {"--fast", "--help=1"},
             {"help"},
             {},
             OptionSlip::kUnknown,
             "--fast"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) {
        // The test library accepts only letters, digits and underscores here. The cast is needed
        // because std::isalnum is undefined for a negative char.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

TEST(OptionOrder, TheFirstOperandEndsTheProgramsOwnOptions) {
  constexpr DeclaredOption kOwn[] = {{'h', "help"}, {'V', "version"}};
  struct Row {
    std::vector<std::string> arguments;
    bool help, version;
    std::vector<std::string> operands;
  };
  // A leading "--" is consumed, but one after "split" stays an operand, since the parser checks
  // whether options have ended before it looks for "--". A lone "-" is an operand too, so the "-h"
  // behind it is not read as help.
  const Row rows[] = {
      {{"-V"}, false, true, {}},
      {{"-hV"}, true, true, {}},
      {{"split", "-V", "--", "f"}, false, false, {"split", "-V", "--", "f"}},
      {{"-h", "split", "--fast"}, true, false, {"split", "--fast"}},
      {{"--", "split", "-h"}, false, false, {"split", "-h"}},
      {{"-", "-h"}, false, false, {"-", "-h"}},
  };
  for (const Row& row : rows) {
    const ParsedArguments parsed =
        parseArguments(kOwn, row.arguments, OperandOrder::kBeforeOperands);
    // The first argument names the failing row, so every row needs at least one argument and a
    // different first one.
    EXPECT_EQ(parsed.isSet("help"), row.help) << row.arguments.front();
    EXPECT_EQ(parsed.isSet("version"), row.version) << row.arguments.front();
    EXPECT_EQ(parsed.operands(), row.operands) << row.arguments.front();
    // Even "--fast" after "split" is no slip, because it is passed on as an operand.
    EXPECT_EQ(parsed.slip().kind, OptionSlip::kNone) << row.arguments.front();
  }
}

TEST(OptionNames, AnOptionByItsLetterAloneAndAnUndeclaredOneIsAFault) {
  constexpr DeclaredOption kLetters[] = {{'x', "", true}, {'q', "quiet"}};
  // The temporary vector lives until the call returns, and the result keeps its own copies of the
  // strings.
  const ParsedArguments parsed =
      parseArguments(kLetters, std::vector<std::string>{"-x", "1"}, OperandOrder::kAnywhere);
  EXPECT_TRUE(parsed.isSet("x"));
  // With no long name, the option is found by its letter, as a name of one character.
  EXPECT_EQ(parsed.value("x"), "1");
  // A declared option that was not given yields an empty string instead of throwing; only isSet
  // tells it from an empty value.
  EXPECT_EQ(parsed.value("quiet"), "");
  EXPECT_THROW(parsed.isSet("size"), std::logic_error);
}

}  // namespace
