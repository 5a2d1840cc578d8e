// The plugin root and the catalogue of description files, on real folders.
#include "plugins/catalogue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "tests/support/case_names.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct RootCase {
  const char16_t* setting;
  char16_t separator;
  const char16_t* plugroot;
};

class PluginRoot : public testing::TestWithParam<RootCase> {};

TEST_P(PluginRoot, EndsInOneSeparator) {
  const RootCase& c = GetParam();
  EXPECT_EQ(pluginRootFrom(QString::fromUtf16(c.setting), c.separator),
            QString::fromUtf16(c.plugroot));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PluginRoot,
    testing::Values(RootCase{uR"(D:\util)", u'\\', uR"(D:\util\)"},
                    RootCase{uR"(D:\)", u'\\', uR"(D:\)"}, RootCase{u"", u'\\', uR"(\)"},
                    RootCase{u"/opt/util", u'/', u"/opt/util/"},
                    RootCase{u"/opt/util/", u'/', u"/opt/util/"}, RootCase{u"/", u'/', u"/"},
                    RootCase{u"", u'/', u"/"}),
    [](const auto& info) {
      return caseName({QString::fromUtf16(info.param.setting), QString(info.param.separator)});
    });

TEST(PluginPaths, AreBuiltByConcatenation) {
  EXPECT_EQ(pluginFolder(uR"(D:\util\)"_s, u'\\'), uR"(D:\util\plugin\)"_s);
  EXPECT_EQ(descriptionPath(uR"(D:\util\)"_s, u"pack.tsp"_s, u'\\'),
            uR"(D:\util\plugin\pack.tsp)"_s);
  EXPECT_EQ(descriptionPath(u"/opt/util/"_s, u"Plugin"_s, u'/'), u"/opt/util/plugin/Plugin"_s);
}

// The names that the folder's own listing gives, in its order, keeping those that the
// catalogue keeps.
QStringList unsortedListing(const QString& folder) {
  QStringList names;
  QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    if (it.fileName().endsWith(u".tsp"_s, Qt::CaseInsensitive)) names.append(it.fileName());
  }
  return names;
}

TEST(CatalogueEntries, ListsOrdinaryTspFilesInTheListingsOrder) {
  TempFolder root;
  root.write(u"plugin/b.tsp"_s, "<path:b>");
  root.write(u"plugin/a.tsp"_s, "<path:a>");
  root.write(u"plugin/c.txt"_s, "");
  root.write(u"plugin/.hidden.tsp"_s, "");
  root.write(u"plugin/C.TSP"_s, "");
  root.write(u"plugin/d.tsp.bak"_s, "");
  root.write(u"plugin/x.tsp/inner.tsp"_s, "");  // a folder named like a description
  root.write(u"elsewhere.tsp"_s, "");
  auto files = makeSystemFileServices();
  QStringList entries = catalogueEntries(*files, root.path() + u"/"_s, u'/');

  QStringList sorted = entries;
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{u"C.TSP"_s, u"a.tsp"_s, u"b.tsp"_s}));
  EXPECT_EQ(entries, unsortedListing(root.file(u"plugin"_s)));
}

TEST(CatalogueEntries, NoPluginWhenNothingMatches) {
  TempFolder root;
  auto files = makeSystemFileServices();
  const QString plugroot = root.path() + u"/"_s;
  const QStringList none{u"No Plugin"_s};
  EXPECT_EQ(catalogueEntries(*files, plugroot, u'/'), none) << "no plugin folder";

  QDir().mkpath(root.file(u"plugin"_s));
  EXPECT_EQ(catalogueEntries(*files, plugroot, u'/'), none) << "empty plugin folder";

  root.write(u"plugin/readme.txt"_s, "");
  root.write(u"plugin/.secret.tsp"_s, "");
  QDir().mkpath(root.file(u"plugin/folder.tsp"_s));
  EXPECT_EQ(catalogueEntries(*files, plugroot, u'/'), none) << "nothing that matches";

  // A plugin "folder" that is a file.
  TempFolder other;
  other.write(u"plugin"_s, "not a folder");
  EXPECT_EQ(catalogueEntries(*files, other.path() + u"/"_s, u'/'), none);
}

TEST(CatalogueEntries, FollowsLinksToDescriptionFiles) {
  TempFolder root;
  QString target = root.write(u"real/shared.tsp"_s, "<path:x>");
  QDir().mkpath(root.file(u"plugin"_s));
  ASSERT_TRUE(QFile::link(target, root.file(u"plugin/linked.tsp"_s)));
  ASSERT_TRUE(QFile::link(root.file(u"gone"_s), root.file(u"plugin/dangling.tsp"_s)));
  auto files = makeSystemFileServices();
  EXPECT_EQ(catalogueEntries(*files, root.path() + u"/"_s, u'/'), QStringList{u"linked.tsp"_s});
}

}  // namespace
