// The launch's command line: the worked example, the edge cases, and outside text that must
// stay whole inside its argument.
#include "plugins/launch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/failure.h"

using namespace std::string_literals;
using namespace tesselon;

namespace {

// The description of the worked example, line by line.
const std::string kPackTsp =
    "<tooltiptext:Packs the selected file, then checks the archive>\r\n"
    "<path:tools\\packer.exe>\r\n"
    "<option:-m %c>\r\n"
    "<option:-o %d%n.pak>\r\n"
    "\"<option:-x a,b>\"\r\n"
    "<option:%f>\r\n"s;

// The window state of the worked example, Windows paths.
LaunchInputs windowsInputs() {
  LaunchInputs in;
  // The root must bring its own final separator, since buildLaunch joins it to the "<path:" value
  // without adding one.
  in.plugroot = R"(D:\util\)"s;
  // The values follow the member order caption, area, cbox, selectedName, separator. The area
  // lacks its final backslash, which "%d" then supplies.
  in.values = {R"(D:\data\movie.avi)"s, R"(D:\data)"s, "fast"s, "movie.avi"s, '\\'};
  return in;
}

// For tests that look only at the result; the trace is thrown away, and a failure names the empty
// default path.
Launch build(const std::string& description, const LaunchInputs& in) {
  LaunchTrace trace;
  return buildLaunch(description, in, trace);
}

TEST(Launch, WorkedExampleGivesTheExactCommandLine) {
  Launch launch = build(kPackTsp, windowsInputs());
  EXPECT_EQ(
      launch.commandLine.text(),
      R"("D:\util\tools\packer.exe" -m fast -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)"s);
  EXPECT_EQ(launch.command.program, R"(D:\util\tools\packer.exe)"s);
  EXPECT_EQ(launch.command.arguments,
            (std::vector<std::string>{"-m"s, "fast"s, "-o"s, R"(D:\data\movie.avi.pak)"s, "-x"s,
                                      "a,b"s, R"(D:\data\movie.avi)"s}));
  // The command line split again by the plain rules gives the same: the marks change nothing
  // for text without blanks or quotes.
  EXPECT_EQ(splitCommandLine(launch.commandLine.text()), launch.command);
}

TEST(Launch, WorkedExampleInPosixForm) {
  LaunchInputs in;
  in.plugroot = "/opt/util/"s;
  in.values = {"/data/movie.avi"s, "/data"s, "fast"s, "movie.avi"s, '/'};
  std::string description = kPackTsp;
  // A "<path:" value is taken as written and its separators are not converted, so the description
  // itself needs the "/" form.
  description.replace(description.find("tools\\packer.exe"),
                      std::string("tools\\packer.exe").size(), "tools/packer.sh");
  Launch launch = build(description, in);
  EXPECT_EQ(
      launch.commandLine.text(),
      R"("/opt/util/tools/packer.sh" -m fast -o /data/movie.avi.pak -x a,b /data/movie.avi)"s);
  EXPECT_EQ(launch.command.program, "/opt/util/tools/packer.sh"s);
  EXPECT_EQ(launch.command.arguments,
            (std::vector<std::string>{"-m"s, "fast"s, "-o"s, "/data/movie.avi.pak"s, "-x"s, "a,b"s,
                                      "/data/movie.avi"s}));
}

// headtext holds the field as it was read, before filling. "<option:%f" is 10 units long, so the
// ">" stands at position 11.
TEST(Launch, WorkedExampleLeavesTheLastFieldAndTagInTheTrace) {
  LaunchTrace trace;
  buildLaunch(kPackTsp, windowsInputs(), trace);
  EXPECT_EQ(trace.headtext, "<option:%f>"s);
  EXPECT_EQ(trace.tagpos, 1);
  EXPECT_EQ(trace.tagend, 11);
}

struct EdgeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made only of
  // letters, digits and underscores.
  const char* name;
  std::string description;
  std::function<void(LaunchInputs&)> change;  // on the worked example's state
  std::optional<std::string> commandLine;     // nothing: the launch fails
  // The expected arguments without the program; not looked at when the launch is to fail.
  std::vector<std::string> arguments;
};

class LaunchEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(LaunchEdge, BuildsOrFails) {
  const EdgeCase& c = GetParam();
  // Each case starts from a fresh state, so a change made by one cannot reach the next.
  LaunchInputs in = windowsInputs();
  // Most cases pass {}, an empty function, and calling that would throw std::bad_function_call.
  if (c.change) c.change(in);
  if (!c.commandLine) {
    EXPECT_THROW(build(c.description, in), RuntimeFailure);
    return;
  }
  Launch launch = build(c.description, in);
  // Text and arguments are checked separately because the text alone does not show which
  // characters are marked literal and so cannot split a word.
  EXPECT_EQ(launch.commandLine.text(), *c.commandLine);
  EXPECT_EQ(launch.command.arguments, c.arguments);
}

// The line break at the end matters: a tag appended to kP starts a field of its own.
const std::string kP = "<path:p.exe>\r\n"s;  // a program below the plugin root

// Two cases are worth tracing. In "<option:-a><fullpath:>" the later, empty tag replaces the
// option's value, so the whole field is dropped. With the caption D:\%d\%c\%n, the value "%f %d"
// first becomes "D:\%d\%c\%n %d"; the next step finds the caption's "%d" first, and the
// description's own "%d" is left standing, since each placeholder is filled once. A quoted "%d"
// may end in a backslash because that backslash is marked literal and does not escape the closing
// quote.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchEdge,
    testing::Values(
        EdgeCase{"EmptyFile", ""s, {}, std::nullopt, {}},
        EdgeCase{"OptionsButNoProgram", "<option:-a>\r\n<option:%f>\r\n"s, {}, std::nullopt, {}},
        EdgeCase{"OnlyTooltip", "<tooltiptext:x>"s, {}, std::nullopt, {}},
        EdgeCase{"EmptyOptionLeavesNoTrace",
                 kP + "<option:>\r\n<option:a>"s,
                 {},
                 R"("D:\util\p.exe" a)"s,
                 {"a"s}},
        EdgeCase{"EmptyFullpathIsIgnored",
                 "<fullpath:C:\\x.exe>\r\n<fullpath:>"s,
                 {},
                 R"("C:\x.exe")"s,
                 {}},
        // "<path:>" makes the plugin root itself the program; starting it fails later.
        EdgeCase{"EmptyPathNamesTheRoot", "<path:>"s, {}, R"("D:\util\")"s, {}},
        EdgeCase{
            "OptionAndPathInOneField", "<option:-a> <path:p.exe>"s, {}, R"("D:\util\p.exe")"s, {}},
        EdgeCase{"PathAndFullpathInOneField",
                 "<path:p.exe><fullpath:C:\\q.exe>"s,
                 {},
                 R"("C:\q.exe")"s,
                 {}},
        EdgeCase{"OptionAndEmptyFullpathInOneField",
                 kP + "<option:-a><fullpath:>"s,
                 {},
                 R"("D:\util\p.exe")"s,
                 {}},
        EdgeCase{"LaterProgramWinsOptionsKeepFileOrder",
                 "<option:1>\r\n<path:a.exe>\r\n<option:2>\r\n<fullpath:C:\\b.exe>\r\n<option:3>"s,
                 {},
                 R"("C:\b.exe" 1 2 3)"s,
                 {"1"s, "2"s, "3"s}},
        EdgeCase{"PercentFTwice",
                 kP + "<option:%f %f>"s,
                 {},
                 R"("D:\util\p.exe" D:\data\movie.avi %f)"s,
                 {R"(D:\data\movie.avi)"s, "%f"s}},
        EdgeCase{"PercentDAtARoot",
                 kP + "<option:%d>"s,
                 [](LaunchInputs& in) { in.values.area = R"(D:\)"s; },
                 R"("D:\util\p.exe" D:\)"s,
                 {R"(D:\)"s}},
        EdgeCase{"PercentDEmpty",
                 kP + "<option:%d>"s,
                 [](LaunchInputs& in) { in.values.area.clear(); },
                 R"("D:\util\p.exe" \)"s,
                 {R"(\)"s}},
        EdgeCase{"CaptionBeforeASelection",
                 kP + "<option:%f>"s,
                 [](LaunchInputs& in) {
                   // With no file selected, "%f" still brings in whatever the caption holds, as
                   // one literal argument.
                   in.values.caption = "Tesselon＋"s;
                   in.values.selectedName.clear();
                 },
                 R"("D:\util\p.exe" Tesselon＋)"s,
                 {"Tesselon＋"s}},
        EdgeCase{"PlaceholdersInsideTheCaption",
                 kP + "<option:%f %d>"s,
                 [](LaunchInputs& in) { in.values.caption = R"(D:\%d\%c\%n)"s; },
                 R"("D:\util\p.exe" D:\D:\data\\fast\movie.avi %d)"s,
                 {R"(D:\D:\data\\fast\movie.avi)"s, "%d"s}},
        EdgeCase{"UnquotedCommaCutsTheTag", kP + "<option:-x a,b>"s, {}, std::nullopt, {}},
        EdgeCase{"PathWithoutClose", "<path:p.exe"s, {}, std::nullopt, {}},
        EdgeCase{
            "OptionWithoutCloseBesideAClosedPath", "<path:p.exe> <option:x"s, {}, std::nullopt, {}},
        EdgeCase{"CloseBeforeTheTagOnly", kP + "> <option:x"s, {}, std::nullopt, {}},
        EdgeCase{"TooltipFieldsAreIgnoredWhateverTheyHold",
                 "<tooltiptext:uses <angles>, %f and \"quotes\">\r\n"s + kP,
                 {},
                 R"("D:\util\p.exe")"s,
                 {}},
        EdgeCase{"TagsInOtherLetterCaseAreText",
                 kP + "<OPTION:-a>\r\n<Path:x.exe>"s,
                 {},
                 R"("D:\util\p.exe")"s,
                 {}},
        EdgeCase{"NoPlaceholdersPassUnchanged",
                 kP + "<option:-level 9 100%>"s,
                 {},
                 R"("D:\util\p.exe" -level 9 100%)"s,
                 {"-level"s, "9"s, "100%"s}},
        EdgeCase{"UntouchedCboxStaysPercentC",
                 kP + "<option:%c>"s,
                 [](LaunchInputs& in) { in.values.cbox = "%c"s; },
                 R"("D:\util\p.exe" %c)"s,
                 {"%c"s}},
        EdgeCase{"CboxMayHoldSeveralArguments",
                 kP + "<option:%c>"s,
                 [](LaunchInputs& in) { in.values.cbox = "-q \"two words\""s; },
                 R"("D:\util\p.exe" -q "two words")"s,
                 {"-q"s, "two words"s}},
        EdgeCase{
            "PlaceholdersInAProgramValue", "<path:%n.exe>"s, {}, R"("D:\util\movie.avi.exe")"s, {}},
        EdgeCase{"PluginRootIsFilledToo",
                 "<path:x.exe>"s,
                 [](LaunchInputs& in) { in.plugroot = R"(D:\%n\)"s; },
                 R"("D:\movie.avi\x.exe")"s,
                 {}},
        EdgeCase{"QuotedPathThatEndsInABackslash",
                 kP + "<option:\"%d\">"s,
                 {},
                 R"("D:\util\p.exe" "D:\data\")"s,
                 {R"(D:\data\)"s}},
        EdgeCase{"DescriptionBlanksSeparate",
                 kP + "\"<option:a b, c>\""s,
                 {},
                 R"("D:\util\p.exe" a b, c)"s,
                 {"a"s, "b,"s, "c"s}},
        EdgeCase{"FreeTextAroundTags",
                 "run <fullpath:C:\\t.exe> here\r\nsay <option:hi> now"s,
                 {},
                 R"("C:\t.exe" hi)"s,
                 {"hi"s}}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The comma ends the first field at "<option:-x a". tagValue records both positions before it
// refuses the field, so they survive the exception, and the field "<option:late>" is never
// reached.
TEST(Launch, FailureLeavesTheFailingFieldInTheTrace) {
  LaunchTrace trace;
  EXPECT_THROW(buildLaunch(kP + "<option:-x a,b>\r\n<option:late>"s, windowsInputs(), trace),
               RuntimeFailure);
  EXPECT_EQ(trace.headtext, "<option:-x a"s);
  EXPECT_EQ(trace.tagpos, 1);
  // Positions are 1-based, so 0 can only mean that no ">" was found.
  EXPECT_EQ(trace.tagend, 0);
}

TEST(Launch, TracePositionsCountUtf16CodeUnits) {
  LaunchTrace trace;
  // U+2000B lies outside the basic plane and takes two UTF-16 units. That tells the ways of
  // counting apart: the tag would be at 13 if bytes were counted and at 6 if code points were, but
  // it is at 7 in UTF-16 units.
  buildLaunch(kP + "圧縮 \U0002000B <option:x>"s, windowsInputs(), trace);
  EXPECT_EQ(trace.headtext, "圧縮 \U0002000B <option:x>"s);
  EXPECT_EQ(trace.tagpos, 7);   // 2 + 1 + 2 + 1 units before the tag
  EXPECT_EQ(trace.tagend, 16);  // "<option:x" is 9 units long
}

// File names that a shell or a careless command line would take apart or run.
const std::vector<std::string> kHostileNames = {
    "my movie.avi"s, "my \"best\" movie.avi"s, "$(touch pwned).avi"s, "a;b & c | d.avi"s,
    "-rf"s,          "--output=/etc/x"s,       "'single'.avi"s,       "back\\slash\\"s,
    "\"\""s,         "tab\there.avi"s,         "`id`*?.avi"s,         "日本語 の ファイル.avi"s,
};

// Every option uses a name in another position: alone, behind a folder, between the description's
// quotes and between letters. Blanks, quotes and backslashes in the name must neither split the
// argument nor disappear from it.
TEST(Launch, OutsideTextStaysOneArgumentUnchanged) {
  const std::string description =
      "<fullpath:/usr/local/bin/rec>\r\n<option:%f>\r\n<option:%n>\r\n"
      "<option:-o %d%n.out>\r\n<option:\"%n\">\r\n<option:x%ny>"s;
  // The first folder lacks its final separator and the second has it, so both branches of
  // folderWithSeparator are taken. The second also brings in blanks and quotes of its own.
  for (const std::string& folder : {"/data"s, "/my \"data\" $(x)/"s}) {
    for (const std::string& name : kHostileNames) {
      LaunchInputs in;
      in.plugroot = "/opt/"s;
      // Repeats the rule of "%d" to work out the expected paths: "/data" becomes "/data/", while a
      // folder that ends in "/" stays as it is.
      const std::string dir = folder.ends_with('/') ? folder : folder + '/';
      in.values = {dir + name, folder, "%c"s, name, '/'};
      Launch launch = build(description, in);
      EXPECT_EQ(launch.command.program, "/usr/local/bin/rec"s);
      // Five options give six arguments, because the blank after "-o" belongs to the description,
      // is unmarked and therefore separates. The quotes around "%n" are unmarked too and vanish,
      // whereas quotes inside a name remain.
      EXPECT_EQ(launch.command.arguments,
                (std::vector<std::string>{dir + name, name, "-o"s, dir + name + ".out"s, name,
                                          "x"s + name + "y"s}))
          << name << " in " << folder;
      // The text of the command line is the plain concatenation all the same.
      EXPECT_NE(launch.commandLine.text().find(" -o "s + dir + name + ".out"s), std::string::npos);
    }
  }
}

// The root stands between the quotes that buildLaunch puts around the program. Its own quotes are
// marked literal, so they do not end the program's name early, and its blank does not split it.
TEST(Launch, PluginRootWithBlanksAndQuotesNamesOneProgram) {
  LaunchInputs in = windowsInputs();
  in.plugroot = "/home/u/my \"plugins\"/"s;
  in.values.separator = '/';
  Launch launch = build("<path:tools/x.sh>\r\n<option:a>"s, in);
  EXPECT_EQ(launch.command.program, "/home/u/my \"plugins\"/tools/x.sh"s);
  EXPECT_EQ(launch.command.arguments, std::vector<std::string>{"a"s});
}

}  // namespace
