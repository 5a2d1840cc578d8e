// The launch's command line: the worked example, the edge cases, and outside text that must
// stay whole inside its argument.
#include "plugins/launch.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "tests/temp_folder.h"

namespace {

// The description of the worked example, line by line.
const QString kPackTsp =
    u"<tooltiptext:Packs the selected file, then checks the archive>\r\n"
    u"<path:tools\\packer.exe>\r\n"
    u"<option:-m %c>\r\n"
    u"<option:-o %d%n.pak>\r\n"
    u"\"<option:-x a,b>\"\r\n"
    u"<option:%f>\r\n"_qs;

// The window state of the worked example, Windows paths.
LaunchInputs windowsInputs() {
  LaunchInputs in;
  in.plugroot = uR"(D:\util\)"_qs;
  in.values = {uR"(D:\data\movie.avi)"_qs, uR"(D:\data)"_qs, u"fast"_qs, u"movie.avi"_qs, u'\\'};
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
      uR"("D:\util\tools\packer.exe" -m fast -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"_qs);
  EXPECT_EQ(launch.command.program, uR"(D:\util\tools\packer.exe)"_qs);
  EXPECT_EQ(launch.command.arguments,
            (QStringList{u"-m"_qs, u"fast"_qs, u"-o"_qs, uR"(D:\data\movie.avi.pak)"_qs, u"-x"_qs,
                         u"a,b"_qs, uR"(D:\data\movie.avi)"_qs}));
  // The command line split again by the plain rules gives the same: the marks change nothing
  // for text without blanks or quotes.
  EXPECT_EQ(splitCommandLine(launch.commandLine.text()), launch.command);
}

TEST(Launch, WorkedExampleInPosixForm) {
  LaunchInputs in;
  in.plugroot = u"/opt/util/"_qs;
  in.values = {u"/data/movie.avi"_qs, u"/data"_qs, u"fast"_qs, u"movie.avi"_qs, u'/'};
  QString description = kPackTsp;
  description.replace(u"tools\\packer.exe"_qs, u"tools/packer.sh"_qs);
  Launch launch = build(description, in);
  EXPECT_EQ(
      launch.commandLine.text(),
      uR"("/opt/util/tools/packer.sh" -m fast -o /data/movie.avi.pak -x a,b /data/movie.avi)"_qs);
  EXPECT_EQ(launch.command.program, u"/opt/util/tools/packer.sh"_qs);
  EXPECT_EQ(launch.command.arguments,
            (QStringList{u"-m"_qs, u"fast"_qs, u"-o"_qs, u"/data/movie.avi.pak"_qs, u"-x"_qs,
                         u"a,b"_qs, u"/data/movie.avi"_qs}));
}

TEST(Launch, WorkedExampleLeavesTheLastFieldAndTagInTheTrace) {
  LaunchTrace trace;
  buildLaunch(kPackTsp, windowsInputs(), trace);
  EXPECT_EQ(trace.headtext, u"<option:%f>"_qs);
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

const QString kP = u"<path:p.exe>\r\n"_qs;  // a program below the plugin root

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchEdge,
    testing::Values(
        EdgeCase{"EmptyFile", u""_qs, {}, std::nullopt, {}},
        EdgeCase{"OptionsButNoProgram", u"<option:-a>\r\n<option:%f>\r\n"_qs, {}, std::nullopt, {}},
        EdgeCase{"OnlyTooltip", u"<tooltiptext:x>"_qs, {}, std::nullopt, {}},
        EdgeCase{"EmptyOptionLeavesNoTrace",
                 kP + u"<option:>\r\n<option:a>"_qs,
                 {},
                 uR"("D:\util\p.exe" a)"_qs,
                 {u"a"_qs}},
        EdgeCase{"EmptyFullpathIsIgnored",
                 u"<fullpath:C:\\x.exe>\r\n<fullpath:>"_qs,
                 {},
                 uR"("C:\x.exe")"_qs,
                 {}},
        // "<path:>" makes the plugin root itself the program; starting it fails later.
        EdgeCase{"EmptyPathNamesTheRoot", u"<path:>"_qs, {}, uR"("D:\util\")"_qs, {}},
        EdgeCase{"OptionAndPathInOneField",
                 u"<option:-a> <path:p.exe>"_qs,
                 {},
                 uR"("D:\util\p.exe")"_qs,
                 {}},
        EdgeCase{"PathAndFullpathInOneField",
                 u"<path:p.exe><fullpath:C:\\q.exe>"_qs,
                 {},
                 uR"("C:\q.exe")"_qs,
                 {}},
        EdgeCase{"OptionAndEmptyFullpathInOneField",
                 kP + u"<option:-a><fullpath:>"_qs,
                 {},
                 uR"("D:\util\p.exe")"_qs,
                 {}},
        EdgeCase{
            "LaterProgramWinsOptionsKeepFileOrder",
            u"<option:1>\r\n<path:a.exe>\r\n<option:2>\r\n<fullpath:C:\\b.exe>\r\n<option:3>"_qs,
            {},
            uR"("C:\b.exe" 1 2 3)"_qs,
            {u"1"_qs, u"2"_qs, u"3"_qs}},
        EdgeCase{"PercentFTwice",
                 kP + u"<option:%f %f>"_qs,
                 {},
                 uR"("D:\util\p.exe" D:\data\movie.avi %f)"_qs,
                 {uR"(D:\data\movie.avi)"_qs, u"%f"_qs}},
        EdgeCase{"PercentDAtARoot",
                 kP + u"<option:%d>"_qs,
                 [](LaunchInputs& in) { in.values.area = uR"(D:\)"_qs; },
                 uR"("D:\util\p.exe" D:\)"_qs,
                 {uR"(D:\)"_qs}},
        EdgeCase{"PercentDEmpty",
                 kP + u"<option:%d>"_qs,
                 [](LaunchInputs& in) { in.values.area.clear(); },
                 uR"("D:\util\p.exe" \)"_qs,
                 {uR"(\)"_qs}},
        EdgeCase{"CaptionBeforeASelection",
                 kP + u"<option:%f>"_qs,
                 [](LaunchInputs& in) {
                   in.values.caption = u"Tesselon＋"_qs;
                   in.values.selectedName.clear();
                 },
                 uR"("D:\util\p.exe" Tesselon＋)"_qs,
                 {u"Tesselon＋"_qs}},
        EdgeCase{"PlaceholdersInsideTheCaption",
                 kP + u"<option:%f %d>"_qs,
                 [](LaunchInputs& in) { in.values.caption = uR"(D:\%d\%c\%n)"_qs; },
                 uR"("D:\util\p.exe" D:\D:\data\\fast\movie.avi %d)"_qs,
                 {uR"(D:\D:\data\\fast\movie.avi)"_qs, u"%d"_qs}},
        EdgeCase{"UnquotedCommaCutsTheTag", kP + u"<option:-x a,b>"_qs, {}, std::nullopt, {}},
        EdgeCase{"PathWithoutClose", u"<path:p.exe"_qs, {}, std::nullopt, {}},
        EdgeCase{"OptionWithoutCloseBesideAClosedPath",
                 u"<path:p.exe> <option:x"_qs,
                 {},
                 std::nullopt,
                 {}},
        EdgeCase{"CloseBeforeTheTagOnly", kP + u"> <option:x"_qs, {}, std::nullopt, {}},
        EdgeCase{"TooltipFieldsAreIgnoredWhateverTheyHold",
                 u"<tooltiptext:uses <angles>, %f and \"quotes\">\r\n"_qs + kP,
                 {},
                 uR"("D:\util\p.exe")"_qs,
                 {}},
        EdgeCase{"TagsInOtherLetterCaseAreText",
                 kP + u"<OPTION:-a>\r\n<Path:x.exe>"_qs,
                 {},
                 uR"("D:\util\p.exe")"_qs,
                 {}},
        EdgeCase{"NoPlaceholdersPassUnchanged",
                 kP + u"<option:-level 9 100%>"_qs,
                 {},
                 uR"("D:\util\p.exe" -level 9 100%)"_qs,
                 {u"-level"_qs, u"9"_qs, u"100%"_qs}},
        EdgeCase{"UntouchedCboxStaysPercentC",
                 kP + u"<option:%c>"_qs,
                 [](LaunchInputs& in) { in.values.cbox = u"%c"_qs; },
                 uR"("D:\util\p.exe" %c)"_qs,
                 {u"%c"_qs}},
        EdgeCase{"CboxMayHoldSeveralArguments",
                 kP + u"<option:%c>"_qs,
                 [](LaunchInputs& in) { in.values.cbox = u"-q \"two words\""_qs; },
                 uR"("D:\util\p.exe" -q "two words")"_qs,
                 {u"-q"_qs, u"two words"_qs}},
        EdgeCase{"PlaceholdersInAProgramValue",
                 u"<path:%n.exe>"_qs,
                 {},
                 uR"("D:\util\movie.avi.exe")"_qs,
                 {}},
        EdgeCase{"PluginRootIsFilledToo",
                 u"<path:x.exe>"_qs,
                 [](LaunchInputs& in) { in.plugroot = uR"(D:\%n\)"_qs; },
                 uR"("D:\movie.avi\x.exe")"_qs,
                 {}},
        EdgeCase{"QuotedPathThatEndsInABackslash",
                 kP + u"<option:\"%d\">"_qs,
                 {},
                 uR"("D:\util\p.exe" "D:\data\")"_qs,
                 {uR"(D:\data\)"_qs}},
        EdgeCase{"DescriptionBlanksSeparate",
                 kP + u"\"<option:a b, c>\""_qs,
                 {},
                 uR"("D:\util\p.exe" a b, c)"_qs,
                 {u"a"_qs, u"b,"_qs, u"c"_qs}},
        EdgeCase{"FreeTextAroundTags",
                 u"run <fullpath:C:\\t.exe> here\r\nsay <option:hi> now"_qs,
                 {},
                 uR"("C:\t.exe" hi)"_qs,
                 {u"hi"_qs}}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(Launch, FailureLeavesTheFailingFieldInTheTrace) {
  LaunchTrace trace;
  EXPECT_THROW(buildLaunch(kP + u"<option:-x a,b>\r\n<option:late>"_qs, windowsInputs(), trace),
               RuntimeFailure);
  EXPECT_EQ(trace.headtext, u"<option:-x a"_qs);
  EXPECT_EQ(trace.tagpos, 1);
  EXPECT_EQ(trace.tagend, 0);
}

// File names that a shell or a careless command line would take apart or run.
const QStringList kHostileNames = {
    u"my movie.avi"_qs,
    u"my \"best\" movie.avi"_qs,
    u"$(touch pwned).avi"_qs,
    u"a;b & c | d.avi"_qs,
    u"-rf"_qs,
    u"--output=/etc/x"_qs,
    u"'single'.avi"_qs,
    u"back\\slash\\"_qs,
    u"\"\""_qs,
    u"tab\there.avi"_qs,
    u"`id`*?.avi"_qs,
    u"日本語 の ファイル.avi"_qs,
};

TEST(Launch, OutsideTextStaysOneArgumentUnchanged) {
  const QString description =
      u"<fullpath:/usr/local/bin/rec>\r\n<option:%f>\r\n<option:%n>\r\n"
      u"<option:-o %d%n.out>\r\n<option:\"%n\">\r\n<option:x%ny>"_qs;
  for (const QString& folder : {u"/data"_qs, u"/my \"data\" $(x)/"_qs}) {
    for (const QString& name : kHostileNames) {
      LaunchInputs in;
      in.plugroot = u"/opt/"_qs;
      const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
      in.values = {dir + name, folder, u"%c"_qs, name, u'/'};
      Launch launch = build(description, in);
      EXPECT_EQ(launch.command.program, u"/usr/local/bin/rec"_qs);
      EXPECT_EQ(launch.command.arguments,
                (QStringList{dir + name, name, u"-o"_qs, dir + name + u".out"_qs, name,
                             u"x"_qs + name + u"y"_qs}))
          << name.toStdString() << " in " << folder.toStdString();
      // The text of the command line is the plain concatenation all the same.
      EXPECT_TRUE(launch.commandLine.text().contains(u" -o "_qs + dir + name + u".out"_qs));
    }
  }
}

TEST(Launch, PluginRootWithBlanksAndQuotesNamesOneProgram) {
  LaunchInputs in = windowsInputs();
  in.plugroot = u"/home/u/my \"plugins\"/"_qs;
  in.values.separator = u'/';
  Launch launch = build(u"<path:tools/x.sh>\r\n<option:a>"_qs, in);
  EXPECT_EQ(launch.command.program, u"/home/u/my \"plugins\"/tools/x.sh"_qs);
  EXPECT_EQ(launch.command.arguments, QStringList{u"a"_qs});
}

TEST(ReadLaunch, ReadsTheDescriptionFileThroughTheCodePage) {
  TempFolder temp;
  QString description = kPackTsp;
  description.replace(u"-m %c"_qs, u"-m %c -t 圧縮"_qs);
  auto files = makeSystemFileServices();
  for (const QByteArray& bytes : {description.toUtf8(), *codepage::encodeWindows31J(description)}) {
    QString path = temp.write(u"pack.tsp"_qs, bytes);
    LaunchTrace trace;
    Launch launch = readLaunch(*files, path, windowsInputs(), trace);
    EXPECT_EQ(
        launch.commandLine.text(),
        uR"("D:\util\tools\packer.exe" -m fast -t 圧縮 -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"_qs);
    EXPECT_EQ(files->freeNumber(), 1) << "the description was left open";
  }
}

TEST(ReadLaunch, FailuresCloseTheDescription) {
  TempFolder temp;
  auto files = makeSystemFileServices();
  LaunchTrace trace;
  QString broken = temp.write(u"broken.tsp"_qs, "<path:p.exe>\r\n<option:-x a,b>\r\n");
  EXPECT_THROW(readLaunch(*files, broken, windowsInputs(), trace), RuntimeFailure);
  EXPECT_EQ(files->freeNumber(), 1);
  for (const QString& path : {temp.file(u"missing.tsp"_qs), temp.path(), temp.file(u"Plugin"_qs)}) {
    EXPECT_THROW(readLaunch(*files, path, windowsInputs(), trace), RuntimeFailure)
        << path.toStdString();
    EXPECT_EQ(files->freeNumber(), 1);
  }
}

}  // namespace
