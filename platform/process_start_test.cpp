// Command-line splitting by the Windows rules, literal characters, and real detached starts.
#include "platform/process_start.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "platform/failure.h"
#include "tests/support/argument_recorder.h"
#include "tests/support/case_names.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Checks the splitter with two tables and the detached start with real child processes. The first
// table passes plain lines to splitCommandLine; the second writes literal characters in brackets,
// which marked() turns into the text and the parallel flags that the splitter takes. Since start()
// tells nothing about a child once it runs, the process tests learn the outcome from what the
// child leaves behind, or from the RuntimeFailure thrown in its place.
struct SplitCase {
  const char16_t* line;
  const char16_t* program;
  QStringList arguments;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, FollowsTheRuntimeRules) {
  const SplitCase& c = GetParam();
  // With no flags passed, the default empty list leaves every character open to being syntax.
  CommandLine got = splitCommandLine(QString::fromUtf16(c.line));
  EXPECT_EQ(got.program, QString::fromUtf16(c.program));
  EXPECT_EQ(got.arguments, c.arguments);
}

// In `a\\\"b` three backslashes stand before the quote: 3 / 2 keeps one, and the odd count makes
// the quote plain, giving `a\"b`. In `a\\"b c"` two keep one and the quote opens a quoted part, so
// the blank stays: `a\b c`. In `"a"" b"` the pair gives one quote and leaves the part open, so the
// blank does not separate there either. The names made from the lines must differ, since
// googletest wants unique names within a suite.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    testing::Values(
        SplitCase{
            uR"("D:\util\tools\packer.exe" -m fast -o D:\data\movie.avi.pak -x a,b D:\data\movie.avi)",
            uR"(D:\util\tools\packer.exe)",
            {u"-m"_s, u"fast"_s, u"-o"_s, uR"(D:\data\movie.avi.pak)"_s, u"-x"_s, u"a,b"_s,
             uR"(D:\data\movie.avi)"_s}},
        // The program: quotes toggle and are dropped, backslashes are ordinary.
        SplitCase{uR"("C:\Program Files\x.exe" a)", uR"(C:\Program Files\x.exe)", {u"a"_s}},
        SplitCase{uR"("D:\util\")", uR"(D:\util\)", {}}, SplitCase{uR"("a"b c)", u"ab", {u"c"_s}},
        SplitCase{u"prog\targ", u"prog", {u"arg"_s}}, SplitCase{uR"("")", u"", {}},
        SplitCase{uR"("" a)", u"", {u"a"_s}},
        // Arguments: blanks and tabs separate, runs of them count once.
        SplitCase{u"\"p\"   a \t b ", u"p", {u"a"_s, u"b"_s}},
        SplitCase{uR"("p" "a b" c)", u"p", {u"a b"_s, u"c"_s}},
        SplitCase{uR"("p" x"a b"y)", u"p", {u"xa by"_s}}, SplitCase{uR"("p" "")", u"p", {u""_s}},
        SplitCase{uR"("p" "" "")", u"p", {u""_s, u""_s}},
        SplitCase{uR"("p" "open to the end)", u"p", {u"open to the end"_s}},
        // Two double quotes inside a quoted part stand for one.
        SplitCase{uR"("p" "a""b")", u"p", {uR"(a"b)"_s}},
        SplitCase{uR"("p" "a"" b")", u"p", {uR"(a" b)"_s}},
        // Backslashes.
        SplitCase{uR"("p" a\b\\c)", u"p", {uR"(a\b\\c)"_s}},
        SplitCase{uR"("p" a\"b)", u"p", {uR"(a"b)"_s}},
        SplitCase{uR"("p" a\\"b c")", u"p", {uR"(a\b c)"_s}},
        SplitCase{uR"("p" a\\\"b)", u"p", {uR"(a\"b)"_s}},
        SplitCase{uR"("p" "D:\data\\")", u"p", {uR"(D:\data\)"_s}},
        SplitCase{uR"("p" "D:\data\" x)", u"p", {uR"(D:\data" x)"_s}},
        SplitCase{uR"("p" trailing\\)", u"p", {uR"(trailing\\)"_s}},
        SplitCase{u"\"p\" \u30C6\u30B9\u30C8 \"\u65E5 \u672C\"",
                  u"p",
                  {u"\u30C6\u30B9\u30C8"_s, u"\u65E5 \u672C"_s}}),
    [](const auto& info) { return caseName(QString::fromUtf16(info.param.line), 100); });

// Marks the characters of `line` that stand in [ ] as literal and drops the brackets.
std::pair<QString, QList<bool>> marked(const QString& line) {
  // Text and flags grow together, one flag for each character kept, which gives the equal lengths
  // that splitCommandLine asserts. `-o[a b].x` becomes `-oa b.x` with the flags false, false,
  // true, true, true, false, false.
  QString text;
  QList<bool> literal;
  bool inside = false;
  for (QChar c : line) {
    if (c == u'[' || c == u']') {
      // Brackets do not nest, the last one seen decides, and a row cannot hold a bracket as a
      // character of its own.
      inside = c == u'[';
      continue;
    }
    text += c;
    literal.append(inside);
  }
  return {text, literal};
}

struct LiteralCase {
  const char16_t* line;  // literal characters in [ ]
  const char16_t* program;
  QStringList arguments;
};

class SplitWithLiterals : public testing::TestWithParam<LiteralCase> {};

TEST_P(SplitWithLiterals, LiteralCharactersStayInTheirWord) {
  const LiteralCase& c = GetParam();
  auto [text, literal] = marked(QString::fromUtf16(c.line));
  CommandLine got = splitCommandLine(text, literal);
  EXPECT_EQ(got.program, QString::fromUtf16(c.program));
  EXPECT_EQ(got.arguments, c.arguments);
}

// In `a\\["]b` the quote is literal, so the backslashes before it are not halved and both stay. In
// `"[D:\data\]" x` the last backslash is literal and is not counted, so the quote after it closes
// the part and `x` stands alone. A lone `[ ]` is no separator and so starts an argument.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitWithLiterals,
    testing::Values(
        LiteralCase{u"\"p\" [a b]", u"p", {u"a b"_s}},
        LiteralCase{u"\"p\" -o[/data/my \"best\" movie.avi].pak",
                    u"p",
                    {u"-o/data/my \"best\" movie.avi.pak"_s}},
        LiteralCase{u"\"p\" [\"] x", u"p", {u"\""_s, u"x"_s}},
        LiteralCase{u"\"p\" [ ]", u"p", {u" "_s}},
        LiteralCase{u"\"p\" \"[\"] a\"", u"p", {u"\" a"_s}},
        // A literal backslash never escapes a quote of the command line, and backslashes of the
        // command line never escape a literal quote.
        LiteralCase{u"\"p\" \"[D:\\data\\]\" x", u"p", {u"D:\\data\\"_s, u"x"_s}},
        LiteralCase{u"\"p\" a\\\\[\"]b", u"p", {u"a\\\\\"b"_s}},
        LiteralCase{u"\"p\" \"a[\"]\"b", u"p", {u"a\"b"_s}},
        // In the program too.
        LiteralCase{u"\"[/my \"plugins\"/]x.sh\" a", u"/my \"plugins\"/x.sh", {u"a"_s}},
        LiteralCase{u"[/a b/]x.sh a", u"/a b/x.sh", {u"a"_s}},
        LiteralCase{u"\"p\" [$(rm -rf ~); `x` & | > <]", u"p", {u"$(rm -rf ~); `x` & | > <"_s}}),
    [](const auto& info) { return caseName(QString::fromUtf16(info.param.line), 100); });

TEST(ProcessStarter, StartsTheProgramWithExactlyTheArguments) {
  TempFolder temp;
  ArgumentRecorder recorder(temp.file(u"tools/rec.sh"_s));
  // Each of these would suffer if a shell or a joined command line came between: `$(touch x)`
  // would run, `;` would end the command, `*` could expand, the empty one could vanish and the
  // line break could cut its argument in two.
  const QStringList arguments = {u"a b"_s, u"\"quoted\""_s, u"$(touch x)"_s, u";"_s,
                                 u"-n"_s,  u""_s,           u"日本語"_s,     u"\\"_s,
                                 u"*"_s,   u"a\nb"_s};
  makeSystemProcessStarter()->start(recorder.program(), arguments);
  std::optional<QStringList> got = recorder.waitForArguments();
  // Ends the test here when nothing arrived, since the next line reads the optional's value.
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, arguments);
  EXPECT_FALSE(QFile::exists(temp.file(u"x"_s)));
}

TEST(ProcessStarter, ReturnsWhileTheProgramStillRuns) {
  // The program goes on only once the test has gone on past the start: a start that waited for
  // it would leave it nothing to go on with, and it would end without writing "done".
  TempFolder temp;
  // The test writes `go` as its signal and the script answers with `done`.
  const QString go = temp.file(u"go"_s), done = temp.file(u"done"_s);
  // The loop gives up after 300 rounds of 0.1 seconds, about 30 seconds, so that a failing test
  // leaves no script running for good. The last line looks for `go` again, which tells a signal
  // from a loop that ran out.
  QString script = temp.write(u"waits.sh"_s,
                              "#!/bin/sh\n"
                              "i=0\n"
                              "while [ ! -e \"$1\" ] && [ $i -lt 300 ]; do\n"
                              "  sleep 0.1; i=$((i+1))\n"
                              "done\n"
                              "[ -e \"$1\" ] && echo done > \"$2\"\n");
  // The starter executes the file itself, so the script needs the execute permission, and its
  // interpreter must be able to read it.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  makeSystemProcessStarter()->start(script, {go, done});
  // Must come after start() has returned; written earlier, it would let a start that waits pass
  // too.
  temp.write(u"go"_s, "");
  QElapsedTimer clock;
  // The limit of 40 seconds outlasts the script's 30 or so.
  clock.start();
  while (!QFile::exists(done) && clock.elapsed() < 40000) QThread::msleep(10);
  EXPECT_TRUE(QFile::exists(done));
}

TEST(ProcessStarter, ProgramsThatCannotStartAreFailures) {
  TempFolder temp;
  QString notRunnable = temp.write(u"plain.txt"_s, "text\n");
  // The empty name is refused before a QProcess is made; a missing path, a folder, a file without
  // execute permission and a bare name not found on PATH fail in startDetached.
  for (const QString& program : {QString(), temp.file(u"missing"_s), temp.path(), notRunnable,
                                 u"no-such-program-tesselon"_s}) {
    EXPECT_THROW(makeSystemProcessStarter()->start(program, {u"a"_s}), RuntimeFailure)
        << program.toStdString();
  }
  // EXPECT_THROW checks only the type, so the call is made again to read the failure's kind.
  try {
    makeSystemProcessStarter()->start(QString(), {});
    ADD_FAILURE() << "a program without a name started";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kNoProgram);
  }
}

}  // namespace
