// The tool tip reader: the first "<tooltiptext:" of the whole description.
#include "plugins/tooltip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/case_names.h"

using namespace std::string_literals;
using namespace tesselon;

namespace {

struct TooltipCase {
  const char* text;
  std::int64_t tagpos;
  std::int64_t tagend;
  std::optional<std::string> tip;
};

class FindTooltip : public testing::TestWithParam<TooltipCase> {};

TEST_P(FindTooltip, TakesTheFirstTagsValue) {
  const TooltipCase& c = GetParam();
  TooltipFinding got = findTooltip(std::string(c.text), "pack.tsp"s);
  EXPECT_EQ(got.tagpos, c.tagpos);
  EXPECT_EQ(got.tagend, c.tagend);
  EXPECT_EQ(got.tip, c.tip);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindTooltip,
    testing::Values(TooltipCase{"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
                                "<path:tools\\packer.exe>\r\n",
                                1, 62, "Packs the selected file, then checks the archive"s},
                    TooltipCase{"<tooltiptext:>", 1, 14, ""s},
                    // No tag, or one in another letter case: the entry's own name.
                    TooltipCase{"<path:x.exe>", 0, 0, "pack.tsp"s},
                    TooltipCase{"<TOOLTIPTEXT:loud>", 0, 0, "pack.tsp"s},
                    TooltipCase{"", 0, 0, "pack.tsp"s},
                    // The first of two tags counts; text around tags is free.
                    TooltipCase{"note <tooltiptext:one> <tooltiptext:two>", 6, 22, "one"s},
                    // Commas and line breaks belong to the text.
                    TooltipCase{"<tooltiptext:first line,\r\nsecond line>", 1, 38,
                                "first line,\r\nsecond line"s},
                    TooltipCase{"<tooltiptext:動画を圧縮します>", 1, 22, "動画を圧縮します"s},
                    // Positions count UTF-16 code units, as the window's texts do: two for a
                    // character beyond the basic plane.
                    TooltipCase{"説明 <tooltiptext:x>", 4, 18, "x"s},
                    TooltipCase{"\U0002000B <tooltiptext:y>", 4, 18, "y"s},
                    // No ">" after the tag: the tool tip keeps its text.
                    TooltipCase{"<tooltiptext:never closed", 1, 0, std::nullopt},
                    TooltipCase{"> <tooltiptext:closed before only", 3, 0, std::nullopt}),
    [](const auto& info) { return caseName(std::string(info.param.text), 100); });

}  // namespace
