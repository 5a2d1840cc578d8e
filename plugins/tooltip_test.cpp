// The tool tip reader: the first "<tooltiptext:" of the whole description.
#include "plugins/tooltip.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support/case_names.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// One row of the table: a description text and the three fields findTooltip must return for it.
// Both positions are 1-based, with 0 for "not found".
struct TooltipCase {
  // A pointer to a null-terminated literal, so a row's text cannot contain a null character
  // itself.
  const char16_t* text;
  qint64 tagpos;
  qint64 tagend;
  // No value and an empty string are different results: `<tooltiptext:>` gives length 14 - 1 - 13
  // = 0 and so an empty tip, while an unclosed tag gives 0 - 1 - 13 = -14 and no tip at all.
  std::optional<QString> tip;
};

class FindTooltip : public testing::TestWithParam<TooltipCase> {};

TEST_P(FindTooltip, TakesTheFirstTagsValue) {
  const TooltipCase& c = GetParam();
  TooltipFinding got = findTooltip(QString::fromUtf16(c.text), u"pack.tsp"_s);
  EXPECT_EQ(got.tagpos, c.tagpos);
  EXPECT_EQ(got.tagend, c.tagend);
  EXPECT_EQ(got.tip, c.tip);
}

// For the row with two tags, the first starts at index 5, so tagpos is 6; its ">" is at index 21,
// so tagend is 22, and 22 - 6 - 13 leaves the 3 characters of "one". In the last row the ">"
// stands before the tag and does not count, because the search for it starts at the tag.
INSTANTIATE_TEST_SUITE_P(
    Table, FindTooltip,
    testing::Values(
        TooltipCase{u"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
                    u"<path:tools\\packer.exe>\r\n",
                    1, 62, u"Packs the selected file, then checks the archive"_s},
        TooltipCase{u"<tooltiptext:>", 1, 14, u""_s},
        // No tag, or one in another letter case: the entry's own name.
        TooltipCase{u"<path:x.exe>", 0, 0, u"pack.tsp"_s},
        TooltipCase{u"<TOOLTIPTEXT:loud>", 0, 0, u"pack.tsp"_s},
        TooltipCase{u"", 0, 0, u"pack.tsp"_s},
        // The first of two tags counts; text around tags is free.
        TooltipCase{u"note <tooltiptext:one> <tooltiptext:two>", 6, 22, u"one"_s},
        // Commas and line breaks belong to the text.
        TooltipCase{u"<tooltiptext:first line,\r\nsecond line>", 1, 38,
                    u"first line,\r\nsecond line"_s},
        TooltipCase{u"<tooltiptext:動画を圧縮します>", 1, 22, u"動画を圧縮します"_s},
        // No ">" after the tag: the tool tip keeps its text.
        TooltipCase{u"<tooltiptext:never closed", 1, 0, std::nullopt},
        TooltipCase{u"> <tooltiptext:closed before only", 3, 0, std::nullopt}),
    [](const auto& info) { return caseName(QString::fromUtf16(info.param.text), 100); });

// The same text is stored in two encodings, and both files must decode to equal strings.
TEST(ReadWholeDescription, ReadsEveryByteThroughTheCodePage) {
  TempFolder temp;
  const QString text = u"<tooltiptext:動画を圧縮し、\r\n確かめます>"_s;
  // Written on Japanese Windows: Windows-31J, two bytes a character.
  QString cp932 = temp.write(u"old.tsp"_s, *codepage::encodeWindows31J(text));
  QString utf8 = temp.write(u"new.tsp"_s, text.toUtf8());
  auto files = makeSystemFileServices();
  for (const QString& path : {cp932, utf8}) {
    QString got = readWholeDescription(*files, path);
    EXPECT_EQ(got, text) << path.toStdString();
    EXPECT_EQ(findTooltip(got, u"x"_s).tip, u"動画を圧縮し、\r\n確かめます"_s);
    // Number 1 is free again only if the reader closed its file, and the check runs after each
    // path so that a leak shows at once.
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadWholeDescription, ReadsALargeFileToItsLastByte) {
  TempFolder temp;
  // The tag ends on the last byte: a read that stopped before the tag would give the entry name
  // "x", and one that lost just the ">" would give no tip.
  QByteArray bytes = QByteArray(300000, 'x') + "<tooltiptext:at the end>";
  auto files = makeSystemFileServices();
  QString got = readWholeDescription(*files, temp.write(u"big.tsp"_s, bytes));
  EXPECT_EQ(findTooltip(got, u"x"_s).tip, u"at the end"_s);
}

TEST(ReadWholeDescription, UnreadableFilesGiveTheEmptyTextAndStayClosed) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  // A missing file, the folder's own path and an empty path must all end as empty text, not as an
  // exception.
  for (const QString& path : {temp.file(u"missing.tsp"_s), temp.path(), QString()}) {
    EXPECT_EQ(readWholeDescription(*files, path), QString()) << path.toStdString();
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

TEST(ReadWholeDescription, LeavesOtherOpenFilesAlone) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  QString other = temp.write(u"other"_s, "abc");
  // Holds number 1 for the whole test, so the reader has to work beside a file that is already
  // open.
  files->open(1, other, OpenMode::kBinaryRead);
  EXPECT_EQ(readWholeDescription(*files, temp.write(u"a.tsp"_s, "<tooltiptext:t>")),
            u"<tooltiptext:t>"_s);
  // 2 shows both halves: the reader's own file is closed, and number 1 is still taken.
  EXPECT_EQ(files->freeNumber(), 2);
  // The read starts at the first byte, so the other file's position has not moved either.
  EXPECT_EQ(files->readBytes(1, 3), "abc");
}

}  // namespace
