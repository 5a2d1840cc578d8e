// The field reading of description files.
#include "plugins/description_fields.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct FieldsCase {
  const char16_t* text;
  QStringList fields;
};

class DescriptionFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(DescriptionFields, CutsTheTextAsTheLaunchReadsIt) {
  EXPECT_EQ(descriptionFields(QString::fromUtf16(GetParam().text)), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionFields,
    testing::Values(
        FieldsCase{u"", {}}, FieldsCase{u"\r\n", {u""_s}},
        // The worked example's lines.
        FieldsCase{u"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
                   u"<path:tools\\packer.exe>\r\n<option:-m %c>\r\n<option:-o %d%n.pak>\r\n"
                   u"\"<option:-x a,b>\"\r\n<option:%f>\r\n",
                   {u"<tooltiptext:Packs the selected file"_s, u"then checks the archive>"_s,
                    u"<path:tools\\packer.exe>"_s, u"<option:-m %c>"_s,
                    u"<option:-o %d%n.pak>"_s, u"<option:-x a,b>"_s, u"<option:%f>"_s}},
        // The last field needs no line end; a final line end opens no new field.
        FieldsCase{u"a\r\nb", {u"a"_s, u"b"_s}}, FieldsCase{u"a\r\nb\r\n", {u"a"_s, u"b"_s}},
        // Two separators in a row enclose an empty field.
        FieldsCase{u"a,,b", {u"a"_s, u""_s, u"b"_s}}, FieldsCase{u"a,\r\n", {u"a"_s, u""_s}},
        FieldsCase{u"a\r\n\r\nb", {u"a"_s, u""_s, u"b"_s}},
        // Line ends other than CR LF.
        FieldsCase{u"a\nb\rc\r\n", {u"a"_s, u"b"_s, u"c"_s}},
        FieldsCase{u"a\n\rb", {u"a"_s, u""_s, u"b"_s}},
        // Blanks before a field are skipped, blanks at the end of an unquoted field dropped.
        FieldsCase{u"  <option:a b>  , \t<path:x> ", {u"<option:a b>"_s, u"<path:x>"_s}},
        // Quoted fields: commas and line ends inside belong to them.
        FieldsCase{u"\"a,b\",c", {u"a,b"_s, u"c"_s}},
        FieldsCase{u"  \"a\r\nb\"\r\nc", {u"a\r\nb"_s, u"c"_s}},
        FieldsCase{u"\" keeps blanks \"", {u" keeps blanks "_s}},
        FieldsCase{u"\"\",x", {u""_s, u"x"_s}},
        // Text between the closing quote and the next separator is dropped.
        FieldsCase{u"\"a\"tail,b", {u"a"_s, u"b"_s}},
        // An unclosed quote runs to the end.
        FieldsCase{u"\"a,b\r\nc", {u"a,b\r\nc"_s}},
        // A double quote inside an unquoted field is an ordinary character.
        FieldsCase{u"<option:say \"hi\">,x", {u"<option:say \"hi\">"_s, u"x"_s}},
        // An unquoted comma cuts a tag's value.
        FieldsCase{u"<option:-x a,b>", {u"<option:-x a"_s, u"b>"_s}},
        FieldsCase{u"<tooltiptext:日本語の説明>", {u"<tooltiptext:日本語の説明>"_s}}),
    [](const auto& info) { return caseName(QString::fromUtf16(info.param.text), 100); });

}  // namespace
