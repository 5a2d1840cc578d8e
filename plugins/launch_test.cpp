// The launch's command line: the worked example, the edge cases, and outside text that must
// stay whole inside its argument.
#include "plugins/launch.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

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
  in.plugroot = uR"(D:\util\)"_s;
  in.values = {uR"(D:\data\movie.avi)"_s, uR"(D:\data)"_s, u"fast"_s, u"movie.avi"_s, u'\\'};
  return in;
}

Launch build(const QString& description, const LaunchInputs& in) {
  LaunchTrace trace;
  return buildLaunch(description, in, trace);
}

TEST(Launch, WorkedExampleGivesTheExactCommandLine) {
  Launch launch = build(kPackTsp, windowsInputs());
  EXPECT_EQ(
      launch.commandLine.text(),
      uR"("D:\util\tools\packer.exe" -m fast -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"_s);
  EXPECT_EQ(launch.command.program, uR"(D:\util\tools\packer.exe)"_s);
  EXPECT_EQ(launch.command.arguments,
            (QStringList{u"-m"_s, u"fast"_s, u"-o"_s, uR"(D:\data\movie.avi.pak)"_s, u"-x"_s,
                         u"a,b"_s, uR"(D:\data\movie.avi)"_s}));
  // The command line split again by the plain rules gives the same: the marks change nothing
  // for text without blanks or quotes.
  EXPECT_EQ(splitCommandLine(launch.commandLine.text()), launch.command);
}

TEST(Launch, WorkedExampleInPosixForm) {
  LaunchInputs in;
  in.plugroot = u"/opt/util/"_s;
  in.values = {u"/data/movie.avi"_s, u"/data"_s, u"fast"_s, u"movie.avi"_s, u'/'};
  QString description = kPackTsp;
  description.replace(u"tools\\packer.exe"_s, u"tools/packer.sh"_s);
  Launch launch = build(description, in);
  EXPECT_EQ(
      launch.commandLine.text(),
      uR"("/opt/util/tools/packer.sh" -m fast -o /data/movie.avi.pak -x a,b /data/movie.avi)"_s);
  EXPECT_EQ(launch.command.program, u"/opt/util/tools/packer.sh"_s);
  EXPECT_EQ(launch.command.arguments,
            (QStringList{u"-m"_s, u"fast"_s, u"-o"_s, u"/data/movie.avi.pak"_s, u"-x"_s,
                         u"a,b"_s, u"/data/movie.avi"_s}));
}

TEST(Launch, WorkedExampleLeavesTheLastFieldAndTagInTheTrace) {
  LaunchTrace trace;
  buildLaunch(kPackTsp, windowsInputs(), trace);
  EXPECT_EQ(trace.headtext, u"<option:%f>"_s);
  EXPECT_EQ(trace.tagpos, 1);
  EXPECT_EQ(trace.tagend, 11);
}

struct EdgeCase {
  const char* name;
  QString description;
  std::function<void(LaunchInputs&)> change;  // on the worked example's state
  std::optional<QString> commandLine;         // nothing: the launch fails
  QStringList arguments;
};

class LaunchEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(LaunchEdge, BuildsOrFails) {
  const EdgeCase& c = GetParam();
  LaunchInputs in = windowsInputs();
  if (c.change) c.change(in);
  if (!c.commandLine) {
    EXPECT_THROW(build(c.description, in), RuntimeFailure);
    return;
  }
  Launch launch = build(c.description, in);
  EXPECT_EQ(launch.commandLine.text(), *c.commandLine);
  EXPECT_EQ(launch.command.arguments, c.arguments);
}

const QString kP = u"<path:p.exe>\r\n"_s;  // a program below the plugin root

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchEdge,
    testing::Values(
        EdgeCase{"EmptyFile", u""_s, {}, std::nullopt, {}},
        EdgeCase{"OptionsButNoProgram", u"<option:-a>\r\n<option:%f>\r\n"_s, {}, std::nullopt, {}},
        EdgeCase{"OnlyTooltip", u"<tooltiptext:x>"_s, {}, std::nullopt, {}},
        EdgeCase{"EmptyOptionLeavesNoTrace",
                 kP + u"<option:>\r\n<option:a>"_s,
                 {},
                 uR"("D:\util\p.exe" a)"_s,
                 {u"a"_s}},
        EdgeCase{"EmptyFullpathIsIgnored",
                 u"<fullpath:C:\\x.exe>\r\n<fullpath:>"_s,
                 {},
                 uR"("C:\x.exe")"_s,
                 {}},
        // "<path:>" makes the plugin root itself the program; starting it fails later.
        EdgeCase{"EmptyPathNamesTheRoot", u"<path:>"_s, {}, uR"("D:\util\")"_s, {}},
        EdgeCase{"OptionAndPathInOneField",
                 u"<option:-a> <path:p.exe>"_s,
                 {},
                 uR"("D:\util\p.exe")"_s,
                 {}},
        EdgeCase{"PathAndFullpathInOneField",
                 u"<path:p.exe><fullpath:C:\\q.exe>"_s,
                 {},
                 uR"("C:\q.exe")"_s,
                 {}},
        EdgeCase{"OptionAndEmptyFullpathInOneField",
                 kP + u"<option:-a><fullpath:>"_s,
                 {},
                 uR"("D:\util\p.exe")"_s,
                 {}},
        EdgeCase{
            "LaterProgramWinsOptionsKeepFileOrder",
            u"<option:1>\r\n<path:a.exe>\r\n<option:2>\r\n<fullpath:C:\\b.exe>\r\n<option:3>"_s,
            {},
            uR"("C:\b.exe" 1 2 3)"_s,
            {u"1"_s, u"2"_s, u"3"_s}},
        EdgeCase{"PercentFTwice",
                 kP + u"<option:%f %f>"_s,
                 {},
                 uR"("D:\util\p.exe" D:\data\movie.avi %f)"_s,
                 {uR"(D:\data\movie.avi)"_s, u"%f"_s}},
        EdgeCase{"PercentDAtARoot",
                 kP + u"<option:%d>"_s,
                 [](LaunchInputs& in) { in.values.area = uR"(D:\)"_s; },
                 uR"("D:\util\p.exe" D:\)"_s,
                 {uR"(D:\)"_s}},
        EdgeCase{"PercentDEmpty",
                 kP + u"<option:%d>"_s,
                 [](LaunchInputs& in) { in.values.area.clear(); },
                 uR"("D:\util\p.exe" \)"_s,
                 {uR"(\)"_s}},
        EdgeCase{"CaptionBeforeASelection",
                 kP + u"<option:%f>"_s,
                 [](LaunchInputs& in) {
                   in.values.caption = u"Tesselon＋"_s;
                   in.values.selectedName.clear();
                 },
                 uR"("D:\util\p.exe" Tesselon＋)"_s,
                 {u"Tesselon＋"_s}},
        EdgeCase{"PlaceholdersInsideTheCaption",
                 kP + u"<option:%f %d>"_s,
                 [](LaunchInputs& in) { in.values.caption = uR"(D:\%d\%c\%n)"_s; },
                 uR"("D:\util\p.exe" D:\D:\data\\fast\movie.avi %d)"_s,
                 {uR"(D:\D:\data\\fast\movie.avi)"_s, u"%d"_s}},
        EdgeCase{"UnquotedCommaCutsTheTag", kP + u"<option:-x a,b>"_s, {}, std::nullopt, {}},
        EdgeCase{"PathWithoutClose", u"<path:p.exe"_s, {}, std::nullopt, {}},
        EdgeCase{"OptionWithoutCloseBesideAClosedPath",
                 u"<path:p.exe> <option:x"_s,
                 {},
                 std::nullopt,
                 {}},
        EdgeCase{"CloseBeforeTheTagOnly", kP + u"> <option:x"_s, {}, std::nullopt, {}},
        EdgeCase{"TooltipFieldsAreIgnoredWhateverTheyHold",
                 u"<tooltiptext:uses <angles>, %f and \"quotes\">\r\n"_s + kP,
                 {},
                 uR"("D:\util\p.exe")"_s,
                 {}},
        EdgeCase{"TagsInOtherLetterCaseAreText",
                 kP + u"<OPTION:-a>\r\n<Path:x.exe>"_s,
                 {},
                 uR"("D:\util\p.exe")"_s,
                 {}},
        EdgeCase{"NoPlaceholdersPassUnchanged",
                 kP + u"<option:-level 9 100%>"_s,
                 {},
                 uR"("D:\util\p.exe" -level 9 100%)"_s,
                 {u"-level"_s, u"9"_s, u"100%"_s}},
        EdgeCase{"UntouchedCboxStaysPercentC",
                 kP + u"<option:%c>"_s,
                 [](LaunchInputs& in) { in.values.cbox = u"%c"_s; },
                 uR"("D:\util\p.exe" %c)"_s,
                 {u"%c"_s}},
        EdgeCase{"CboxMayHoldSeveralArguments",
                 kP + u"<option:%c>"_s,
                 [](LaunchInputs& in) { in.values.cbox = u"-q \"two words\""_s; },
                 uR"("D:\util\p.exe" -q "two words")"_s,
                 {u"-q"_s, u"two words"_s}},
        EdgeCase{"PlaceholdersInAProgramValue",
                 u"<path:%n.exe>"_s,
                 {},
                 uR"("D:\util\movie.avi.exe")"_s,
                 {}},
        EdgeCase{"PluginRootIsFilledToo",
                 u"<path:x.exe>"_s,
                 [](LaunchInputs& in) { in.plugroot = uR"(D:\%n\)"_s; },
                 uR"("D:\movie.avi\x.exe")"_s,
                 {}},
        EdgeCase{"QuotedPathThatEndsInABackslash",
                 kP + u"<option:\"%d\">"_s,
                 {},
                 uR"("D:\util\p.exe" "D:\data\")"_s,
                 {uR"(D:\data\)"_s}},
        EdgeCase{"DescriptionBlanksSeparate",
                 kP + u"\"<option:a b, c>\""_s,
                 {},
                 uR"("D:\util\p.exe" a b, c)"_s,
                 {u"a"_s, u"b,"_s, u"c"_s}},
        EdgeCase{"FreeTextAroundTags",
                 u"run <fullpath:C:\\t.exe> here\r\nsay <option:hi> now"_s,
                 {},
                 uR"("C:\t.exe" hi)"_s,
                 {u"hi"_s}}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(Launch, FailureLeavesTheFailingFieldInTheTrace) {
  LaunchTrace trace;
  EXPECT_THROW(buildLaunch(kP + u"<option:-x a,b>\r\n<option:late>"_s, windowsInputs(), trace),
               RuntimeFailure);
  EXPECT_EQ(trace.headtext, u"<option:-x a"_s);
  EXPECT_EQ(trace.tagpos, 1);
  EXPECT_EQ(trace.tagend, 0);
}

// File names that a shell or a careless command line would take apart or run.
const QStringList kHostileNames = {
    u"my movie.avi"_s,
    u"my \"best\" movie.avi"_s,
    u"$(touch pwned).avi"_s,
    u"a;b & c | d.avi"_s,
    u"-rf"_s,
    u"--output=/etc/x"_s,
    u"'single'.avi"_s,
    u"back\\slash\\"_s,
    u"\"\""_s,
    u"tab\there.avi"_s,
    u"`id`*?.avi"_s,
    u"日本語 の ファイル.avi"_s,
};

TEST(Launch, OutsideTextStaysOneArgumentUnchanged) {
  const QString description =
      u"<fullpath:/usr/local/bin/rec>\r\n<option:%f>\r\n<option:%n>\r\n"
      u"<option:-o %d%n.out>\r\n<option:\"%n\">\r\n<option:x%ny>"_s;
  for (const QString& folder : {u"/data"_s, u"/my \"data\" $(x)/"_s}) {
    for (const QString& name : kHostileNames) {
      LaunchInputs in;
      in.plugroot = u"/opt/"_s;
      const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
      in.values = {dir + name, folder, u"%c"_s, name, u'/'};
      Launch launch = build(description, in);
      EXPECT_EQ(launch.command.program, u"/usr/local/bin/rec"_s);
      EXPECT_EQ(launch.command.arguments,
                (QStringList{dir + name, name, u"-o"_s, dir + name + u".out"_s, name,
                             u"x"_s + name + u"y"_s}))
          << name.toStdString() << " in " << folder.toStdString();
      // The text of the command line is the plain concatenation all the same.
      EXPECT_TRUE(launch.commandLine.text().contains(u" -o "_s + dir + name + u".out"_s));
    }
  }
}

TEST(Launch, PluginRootWithBlanksAndQuotesNamesOneProgram) {
  LaunchInputs in = windowsInputs();
  in.plugroot = u"/home/u/my \"plugins\"/"_s;
  in.values.separator = u'/';
  Launch launch = build(u"<path:tools/x.sh>\r\n<option:a>"_s, in);
  EXPECT_EQ(launch.command.program, u"/home/u/my \"plugins\"/tools/x.sh"_s);
  EXPECT_EQ(launch.command.arguments, QStringList{u"a"_s});
}

TEST(ReadLaunch, ReadsTheDescriptionFileThroughTheCodePage) {
  TempFolder temp;
  QString description = kPackTsp;
  description.replace(u"-m %c"_s, u"-m %c -t 圧縮"_s);
  auto files = makeSystemFileServices();
  for (const QByteArray& bytes : {description.toUtf8(), *codepage::encodeWindows31J(description)}) {
    QString path = temp.write(u"pack.tsp"_s, bytes);
    LaunchTrace trace;
    Launch launch = readLaunch(*files, path, windowsInputs(), trace);
    EXPECT_EQ(
        launch.commandLine.text(),
        uR"("D:\util\tools\packer.exe" -m fast -t 圧縮 -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"_s);
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadLaunch, FailuresCloseTheDescription) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  LaunchTrace trace;
  QString broken = temp.write(u"broken.tsp"_s, "<path:p.exe>\r\n<option:-x a,b>\r\n");
  EXPECT_THROW(readLaunch(*files, broken, windowsInputs(), trace), RuntimeFailure);
  EXPECT_EQ(files->freeNumber(), 1);
  for (const QString& path : {temp.file(u"missing.tsp"_s), temp.path(), temp.file(u"Plugin"_s)}) {
    EXPECT_THROW(readLaunch(*files, path, windowsInputs(), trace), RuntimeFailure)
        << path.toStdString();
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

}  // namespace
