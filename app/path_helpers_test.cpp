// Tests of the backward scan behind pathname and basefilename, with both separators.
#include "app/path_helpers.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct ScanCase {
  QString path;    // written with "\"; the POSIX form swaps in "/"
  QString folder;  // what pathname stores in srcdir
  bool found;      // basefilename finds a separator
  QString base;    // what basefilename stores in srcbase (the kept text when not found)
};

QString withSeparator(QString text, QChar separator) { return text.replace(u'\\', separator); }

class PathScanTest : public ::testing::TestWithParam<std::tuple<ScanCase, QChar>> {};

TEST_P(PathScanTest, FolderAndBaseName) {
  const auto& [c, separator] = GetParam();
  const QString path = withSeparator(c.path, separator);
  EXPECT_EQ(pathscan::scanBack(path, separator).folder, withSeparator(c.folder, separator));
  std::optional<QString> name = pathscan::scanBack(path, separator).name;
  ASSERT_EQ(name.has_value(), c.found);
  if (c.found) {
    EXPECT_EQ(*name, withSeparator(c.base, separator));
    // srcdir followed by srcbase gives srcfile again.
    EXPECT_EQ(pathscan::scanBack(path, separator).folder + *name, path);
  } else {
    EXPECT_EQ(pathscan::scanBack(path, separator).last, withSeparator(c.base, separator));
  }
}

const QString k254(254, u'n');
const QString k255(255, u'n');
const QString k300(300, u'n');

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PathScanTest,
    ::testing::Combine(
        ::testing::Values(
            ScanCase{u"C:\\data\\movie.avi"_s, u"C:\\data\\"_s, true, u"movie.avi"_s},
            ScanCase{u"C:\\x.bin"_s, u"C:\\"_s, true, u"x.bin"_s},
            ScanCase{u"C:\\data\\"_s, u"C:\\data\\"_s, true, QString()},
            ScanCase{u"C:\\data\\sub"_s, u"C:\\data\\"_s, true, u"sub"_s},
            ScanCase{u"movie.avi"_s, u"movie.avi"_s, false, u"movie.avi"_s},
            ScanCase{QString(), QString(), false, QString()},
            ScanCase{u"\\"_s, u"\\"_s, true, QString()},
            ScanCase{u"\\x"_s, u"\\"_s, true, u"x"_s},
            ScanCase{u"\\\\server\\share\\動画 1.avi"_s, u"\\\\server\\share\\"_s, true,
                     u"動画 1.avi"_s},
            // A name of 254 characters is found (k = 255); of 255 or more it is not.
            ScanCase{u"C:\\d\\"_s + k254, u"C:\\d\\"_s, true, k254},
            ScanCase{u"C:\\d\\"_s + k255, u"C:\\d\\"_s + k255, false, k255},
            ScanCase{u"C:\\d\\"_s + k300, u"C:\\d\\"_s + k300, false, k300.right(255)},
            ScanCase{k254, k254, false, k254}, ScanCase{k300, k300, false, k300.right(255)}),
        ::testing::Values(QChar(u'\\'), QChar(u'/'))),
    [](const auto& info) {
      return caseName(std::get<0>(info.param).path) +
             (std::get<1>(info.param) == u'/' ? "__posix" : "__windows");
    });

TEST(PathScanTest, TheScanStopsOnTheLastSeparatorAndCountsIt) {
  pathscan::Scan scan = pathscan::scanBack(u"C:\\data\\movie.avi"_s, u'\\');
  EXPECT_EQ(scan.k, 10);
  EXPECT_EQ(scan.last, u"\\movie.avi"_s);
  EXPECT_EQ(pathscan::scanBack(u"movie.avi"_s, u'\\').k, 0);
  EXPECT_EQ(pathscan::scanBack(u"/a/"_s, u'/').k, 1);
}

TEST(PathScanTest, OnlyTheGivenSeparatorCounts) {
  // A backslash is an ordinary character of a POSIX name, and "/" of none on Windows.
  EXPECT_EQ(pathscan::scanBack(u"/home/a\\b.avi"_s, u'/').folder, u"/home/"_s);
  EXPECT_EQ(pathscan::scanBack(u"/home/a\\b.avi"_s, u'/').name,
            std::optional<QString>(u"a\\b.avi"_s));
  EXPECT_EQ(pathscan::scanBack(u"C:\\a/b.avi"_s, u'\\').folder, u"C:\\"_s);
  EXPECT_EQ(pathscan::scanBack(u"a/b.avi"_s, u'\\').name, std::nullopt);
}

TEST(PathScanTest, CharactersAreCountedNotBytes) {
  // 254 three-byte characters: still within the scan.
  const QString name(254, QChar(u'動'));
  EXPECT_EQ(pathscan::scanBack(u"/d/"_s + name, u'/').name, std::optional<QString>(name));
}

}  // namespace
