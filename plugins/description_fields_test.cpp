// The field reading of description files.
#include "plugins/description_fields.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace std::string_literals;
using namespace tesselon;

namespace {

struct FieldsCase {
  const char* text;
  std::vector<std::string> fields;
};

class DescriptionFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(DescriptionFields, CutsTheTextAsTheLaunchReadsIt) {
  EXPECT_EQ(descriptionFields(GetParam().text), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionFields,
    testing::Values(
        FieldsCase{"", {}}, FieldsCase{"\r\n", {""s}},
        // The worked example's lines.
        FieldsCase{"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
                   "<path:tools\\packer.exe>\r\n<option:-m %c>\r\n<option:-o %d%n.pak>\r\n"
                   "\"<option:-x a,b>\"\r\n<option:%f>\r\n",
                   {"<tooltiptext:Packs the selected file"s, "then checks the archive>"s,
                    "<path:tools\\packer.exe>"s, "<option:-m %c>"s, "<option:-o %d%n.pak>"s,
                    "<option:-x a,b>"s, "<option:%f>"s}},
        // The last field needs no line end; a final line end opens no new field.
        FieldsCase{"a\r\nb", {"a"s, "b"s}}, FieldsCase{"a\r\nb\r\n", {"a"s, "b"s}},
        // Two separators in a row enclose an empty field.
        FieldsCase{"a,,b", {"a"s, ""s, "b"s}}, FieldsCase{"a,\r\n", {"a"s, ""s}},
        FieldsCase{"a\r\n\r\nb", {"a"s, ""s, "b"s}},
        // Line ends other than CR LF.
        FieldsCase{"a\nb\rc\r\n", {"a"s, "b"s, "c"s}}, FieldsCase{"a\n\rb", {"a"s, ""s, "b"s}},
        // Blanks before a field are skipped, blanks at the end of an unquoted field dropped.
        FieldsCase{"  <option:a b>  , \t<path:x> ", {"<option:a b>"s, "<path:x>"s}},
        // Quoted fields: commas and line ends inside belong to them.
        FieldsCase{"\"a,b\",c", {"a,b"s, "c"s}}, FieldsCase{"  \"a\r\nb\"\r\nc", {"a\r\nb"s, "c"s}},
        FieldsCase{"\" keeps blanks \"", {" keeps blanks "s}}, FieldsCase{"\"\",x", {""s, "x"s}},
        // Text between the closing quote and the next separator is dropped.
        FieldsCase{"\"a\"tail,b", {"a"s, "b"s}},
        // An unclosed quote runs to the end.
        FieldsCase{"\"a,b\r\nc", {"a,b\r\nc"s}},
        // A double quote inside an unquoted field is an ordinary character.
        FieldsCase{"<option:say \"hi\">,x", {"<option:say \"hi\">"s, "x"s}},
        // An unquoted comma cuts a tag's value.
        FieldsCase{"<option:-x a,b>", {"<option:-x a"s, "b>"s}},
        FieldsCase{"<tooltiptext:日本語の説明>", {"<tooltiptext:日本語の説明>"s}}),
    [](const auto& info) { return caseName(std::string(info.param.text), 100); });

}  // namespace
