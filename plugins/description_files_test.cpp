// The readers of the plugin folder and of description files, on real folders and files: the
// catalogue's listing, the whole description for the tool tip, and the launch's description.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/file_services.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

QStringList entriesOf(FileServices& files, const QString& plugroot) {
  QStringList names;
  for (const std::string& name : catalogueEntries(files, plugroot.toStdString(), '/')) {
    names.append(QString::fromStdString(name));
  }
  return names;
}

QString readWhole(FileServices& files, const QString& path) {
  return QString::fromStdString(readWholeDescription(files, path.toStdString()));
}

std::optional<QString> tipOf(const QString& text) {
  std::optional<std::string> tip = findTooltip(text.toStdString(), "x").tip;
  if (!tip) return std::nullopt;
  return QString::fromStdString(*tip);
}

// The description of the worked example, line by line.
const QString kPackTsp =
    u"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
    u"<path:tools\\packer.exe>\r\n"
    u"<option:-m %c>\r\n"
    u"<option:-o %d%n.pak>\r\n"
    u"\"<option:-x a,b>\"\r\n"
    u"<option:%f>\r\n"_s;

// The window state of the worked example, Windows paths.
LaunchInputs windowsInputs() {
  LaunchInputs in;
  in.plugroot = R"(D:\util\)";
  in.values = {R"(D:\data\movie.avi)", R"(D:\data)", "fast", "movie.avi", '\\'};
  return in;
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
  QStringList entries = entriesOf(*files, root.path() + u"/"_s);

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
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "no plugin folder";

  QDir().mkpath(root.file(u"plugin"_s));
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "empty plugin folder";

  root.write(u"plugin/readme.txt"_s, "");
  root.write(u"plugin/.secret.tsp"_s, "");
  QDir().mkpath(root.file(u"plugin/folder.tsp"_s));
  EXPECT_EQ(entriesOf(*files, plugroot), none) << "nothing that matches";

  // A plugin "folder" that is a file.
  TempFolder other;
  other.write(u"plugin"_s, "not a folder");
  EXPECT_EQ(entriesOf(*files, other.path() + u"/"_s), none);
}

TEST(CatalogueEntries, FollowsLinksToDescriptionFiles) {
  TempFolder root;
  QString target = root.write(u"real/shared.tsp"_s, "<path:x>");
  QDir().mkpath(root.file(u"plugin"_s));
  ASSERT_TRUE(QFile::link(target, root.file(u"plugin/linked.tsp"_s)));
  ASSERT_TRUE(QFile::link(root.file(u"gone"_s), root.file(u"plugin/dangling.tsp"_s)));
  auto files = makeSystemFileServices();
  EXPECT_EQ(entriesOf(*files, root.path() + u"/"_s), QStringList{u"linked.tsp"_s});
}

TEST(ReadWholeDescription, ReadsEveryByteThroughTheCodePage) {
  TempFolder temp;
  const QString text = u"<tooltiptext:動画を圧縮し、\r\n確かめます>"_s;
  // Written on Japanese Windows: Windows-31J, two bytes a character.
  QString cp932 = temp.write(u"old.tsp"_s, *codepage::encodeWindows31J(text));
  QString utf8 = temp.write(u"new.tsp"_s, text.toUtf8());
  auto files = makeSystemFileServices();
  for (const QString& path : {cp932, utf8}) {
    QString got = readWhole(*files, path);
    EXPECT_EQ(got, text) << path.toStdString();
    EXPECT_EQ(tipOf(got), u"動画を圧縮し、\r\n確かめます"_s);
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadWholeDescription, ReadsALargeFileToItsLastByte) {
  TempFolder temp;
  QByteArray bytes = QByteArray(300000, 'x') + "<tooltiptext:at the end>";
  auto files = makeSystemFileServices();
  QString got = readWhole(*files, temp.write(u"big.tsp"_s, bytes));
  EXPECT_EQ(tipOf(got), u"at the end"_s);
}

TEST(ReadWholeDescription, UnreadableFilesGiveTheEmptyTextAndStayClosed) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  for (const QString& path : {temp.file(u"missing.tsp"_s), temp.path(), QString()}) {
    EXPECT_EQ(readWhole(*files, path), QString()) << path.toStdString();
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

TEST(ReadWholeDescription, LeavesOtherOpenFilesAlone) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  QString other = temp.write(u"other"_s, "abc");
  files->open(1, other, OpenMode::kBinaryRead);
  EXPECT_EQ(readWhole(*files, temp.write(u"a.tsp"_s, "<tooltiptext:t>")), u"<tooltiptext:t>"_s);
  EXPECT_EQ(files->freeNumber(), 2);
  EXPECT_EQ(files->readBytes(1, 3), "abc");
}

TEST(ReadLaunch, ReadsTheDescriptionFileThroughTheCodePage) {
  TempFolder temp;
  QString description = kPackTsp;
  description.replace(u"-m %c"_s, u"-m %c -t 圧縮"_s);
  auto files = makeSystemFileServices();
  for (const QByteArray& bytes : {description.toUtf8(), *codepage::encodeWindows31J(description)}) {
    QString path = temp.write(u"pack.tsp"_s, bytes);
    LaunchTrace trace;
    Launch launch = readLaunch(*files, path.toStdString(), windowsInputs(), trace);
    EXPECT_EQ(
        QString::fromStdString(launch.commandLine.text()),
        uR"("D:\util\tools\packer.exe" -m fast -t 圧縮 -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"_s);
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadLaunch, FailuresCloseTheDescription) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  LaunchTrace trace;
  QString broken = temp.write(u"broken.tsp"_s, "<path:p.exe>\r\n<option:-x a,b>\r\n");
  EXPECT_THROW(readLaunch(*files, broken.toStdString(), windowsInputs(), trace), RuntimeFailure);
  EXPECT_EQ(files->freeNumber(), 1);
  for (const QString& path : {temp.file(u"missing.tsp"_s), temp.path(), temp.file(u"Plugin"_s)}) {
    EXPECT_THROW(readLaunch(*files, path.toStdString(), windowsInputs(), trace), RuntimeFailure)
        << path.toStdString();
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

}  // namespace
