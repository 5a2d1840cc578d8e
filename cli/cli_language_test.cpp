// The language of tesselon-cli as a user meets it: the real program run under the C locale,
// an English and a Japanese one, and LANGUAGE beside them, with a table of what it says. The
// texts change with the locale; the exit statuses and the files never do.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Runs the built tesselon-cli as a separate process under a table of locale settings and compares
// its status and output with the texts expected in English or Japanese. Each Locale carries the
// variables to set and the language to expect, and environmentOf makes an environment of it that
// holds no other locale variable. runIn starts the program on pipes, for messages and file names;
// the terminal fixture starts it through `script`, for the progress line and for the refusal to
// write data to a terminal. The tests work in temporary folders and split a file there first where
// a later command needs pieces.
const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// The locale variables of one run, and whether the user reads Japanese there.
struct Locale {
  const char* name;
  // Set in place of the machine's own locale variables, not beside them; an empty list leaves the
  // program with none.
  QStringList variables;  // NAME=VALUE
  bool japanese;
};

// gettext asks LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG, and the rows set these against
// each other: LC_MESSAGES=ja_JP.UTF-8 beats LANG=en_US.UTF-8, and LANGUAGE=en beats
// LANG=ja_JP.UTF-8. French stands for a language in which the user is answered in English.
// kTerminalLocales picks rows by their index (1, 3, 4 and 6), so a row inserted before the last of
// these changes which locales the progress line is tried in.
const Locale kLocales[] = {
    {"nothing set", {}, false},
    {"LC_ALL=C", {u"LC_ALL=C"_s}, false},
    {"LANG=C.UTF-8", {u"LANG=C.UTF-8"_s}, false},
    {"LANG=en_US.UTF-8", {u"LANG=en_US.UTF-8"_s}, false},
    {"LANG=ja_JP.UTF-8", {u"LANG=ja_JP.UTF-8"_s}, true},
    {"LC_ALL=ja_JP.UTF-8", {u"LC_ALL=ja_JP.UTF-8"_s}, true},
    // gettext reads no LANGUAGE under the C locale.
    {"LANGUAGE=ja LANG=C", {u"LANGUAGE=ja"_s, u"LANG=C"_s}, false},
    {"LANGUAGE=ja LANG=en_US.UTF-8", {u"LANGUAGE=ja"_s, u"LANG=en_US.UTF-8"_s}, true},
    {"LANGUAGE=en LANG=ja_JP.UTF-8", {u"LANGUAGE=en"_s, u"LANG=ja_JP.UTF-8"_s}, false},
    {"LC_MESSAGES=ja_JP.UTF-8 LANG=en_US.UTF-8",
     {u"LC_MESSAGES=ja_JP.UTF-8"_s, u"LANG=en_US.UTF-8"_s},
     true},
    {"LANG=fr_FR.UTF-8", {u"LANG=fr_FR.UTF-8"_s}, false},
};

// The locales a terminal is tried in (each run of the progress line takes a while).
const Locale kTerminalLocales[] = {kLocales[1], kLocales[3], kLocales[4], kLocales[6]};

// Cleared before a row's own variables are set, both in environmentOf and on the terminal's
// command line. An LC_ALL left over from the machine would override the rows that set only LANG.
const QStringList kLocaleVariables = {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s};

QProcessEnvironment environmentOf(const Locale& locale) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& name : kLocaleVariables) env.remove(name);
  for (const QString& variable : locale.variables) {
    // Splits at the first equals sign only: "LANG=ja_JP.UTF-8" gives the name LANG and the value
    // ja_JP.UTF-8, and a value with a further equals sign would stay whole.
    env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
  }
  return env;
}

// A run of tesselon-cli in `env` (no program runner: it would put a Japanese locale in).
ProgramRun runIn(const QProcessEnvironment& env, const QStringList& arguments,
                 const QString& folder) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(kCli, arguments);
  ProgramRun run;
  // Adds no test failure of its own: the caller gets the ProgramRun as constructed.
  if (!process.waitForStarted(10000)) return run;
  // Gives the program an end of file on standard input, so that a read there ends at once instead
  // of lasting until the time limit.
  process.closeWriteChannel();
  if (!process.waitForFinished(120000)) {
    process.kill();
    // Waits for the killed process to be gone before `process` is destroyed.
    process.waitForFinished();
    ADD_FAILURE() << "tesselon-cli still ran after two minutes";
    return run;
  }
  // Qt gives a meaningful exitCode only after a normal exit, so a crash gets a status of its own.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kCrashed;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// Kana and kanji, which no English text holds.
const QRegularExpression kJapanese(
    u"[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"_s);

// One message: the arguments (FOLDER stands for the test's folder), the status, and what standard
// output and standard error hold in English and in Japanese.
struct Message {
  const char* what;
  QStringList arguments;
  int status;
  // Each text is a part the stream must contain, not all of it. On standard output an empty text
  // means that nothing may be printed; on standard error it asks for nothing, because contains()
  // holds for any string when the part is empty.
  QString englishOut, englishErr;
  QString japaneseOut, japaneseErr;
};

// The rows that succeed only print help or verify, and the others are refused, so one set of files
// serves all the locales.
TEST(CliLanguage, EveryMessageFollowsTheLocaleAndNoStatusDoes) {
  TempFolder temp;
  temp.write(u"data.bin"_s, patternBytes(5000, 4));
  temp.write(u"empty.bin"_s, {});
  QDir().mkpath(temp.file(u"folder"_s));
  // An ASSERT, because the verify and repair rows need these pieces. 5000 bytes at 2K make the
  // three pieces that the summary row counts.
  ASSERT_EQ(runCli({u"split"_s, u"-q"_s, u"--size"_s, u"2K"_s, temp.file(u"data.bin"_s)}).status,
            0);
  // Given to verify and repair by its full path. The split above is expected to leave no *.par2
  // file beside it, which the repair row relies on.
  const QString first = temp.file(u"tesselon/file_0001.tsl"_s);
  const Message messages[] = {
      {"help",
       {u"--help"_s},
       0,
       u"Usage: tesselon-cli [-h | -V] COMMAND [OPTIONS] [--] FILE\n"_s,
       {},
       u"使い方: tesselon-cli [-h | -V] COMMAND [OPTIONS] [--] FILE\n"_s,
       {}},
      {"help's exit statuses",
       {u"-h"_s},
       0,
       u"Exit status: 0 success, 1 failure"_s,
       {},
       u"終了ステータス: 0 成功、1 失敗"_s,
       {}},
      {"split help",
       {u"split"_s, u"--help"_s},
       0,
       u"Usage: tesselon-cli split [OPTIONS]"_s,
       {},
       u"使い方: tesselon-cli split [OPTIONS]"_s,
       {}},
      {"join help",
       {u"join"_s, u"--help"_s},
       0,
       u"  -o, --out DIR  Makes the original file"_s,
       {},
       u"  -o, --out DIR  元のファイルを DIR に作ります"_s,
       {}},
      {"verify help",
       {u"verify"_s, u"-h"_s},
       0,
       u"Usage: tesselon-cli verify"_s,
       {},
       u"使い方: tesselon-cli verify"_s,
       {}},
      {"repair help",
       {u"repair"_s, u"-h"_s},
       0,
       u"Usage: tesselon-cli repair"_s,
       {},
       u"使い方: tesselon-cli repair"_s,
       {}},
      {"no command", {}, 2, {}, u"Usage: tesselon-cli"_s, {}, u"使い方: tesselon-cli"_s},
      {"unknown command",
       {u"bogus"_s},
       2,
       {},
       u"tesselon-cli: Unknown command: bogus\nMore: tesselon-cli --help\n"_s,
       {},
       u"tesselon-cli: 知らないコマンドです: bogus\n詳しくは tesselon-cli --help\n"_s},
      {"unknown option",
       {u"split"_s, u"--fast"_s, u"data.bin"_s},
       2,
       {},
       u"tesselon-cli: split: Unknown option: --fast\nMore: tesselon-cli split --help\n"_s,
       {},
       u"tesselon-cli: split: 知らないオプションです: --fast\n詳しくは tesselon-cli split --help\n"_s},
      {"missing value",
       {u"split"_s, u"--size"_s},
       2,
       {},
       u"split: --size needs a value.\n"_s,
       {},
       u"split: --size には値が要ります。\n"_s},
      {"no file",
       {u"join"_s},
       2,
       {},
       u"join: Name a file.\n"_s,
       {},
       u"join: ファイルを指定してください。\n"_s},
      {"two switches",
       {u"split"_s, u"-q"_s, u"-v"_s, u"data.bin"_s},
       2,
       {},
       u"--quiet and --verbose cannot be used together."_s,
       {},
       u"--quiet と --verbose は一緒に使えません。"_s},
      {"bad count",
       {u"split"_s, u"--number"_s, u"0"_s, u"data.bin"_s},
       2,
       {},
       u"--number takes a whole number of 1 or more: 0\n"_s,
       {},
       u"--number には 1 以上の整数を指定してください: 0\n"_s},
      {"the program's own sentence",
       {u"split"_s, u"empty.bin"_s},
       1,
       {},
       u"empty.bin: The file is empty: there is no data to split.\n"_s,
       {},
       u"empty.bin: 空のファイルです。分割するデータがありません。\n"_s},
      {"the words for an errno",
       {u"split"_s, u"folder"_s},
       1,
       {},
       u"folder: This is a folder, not a file. ("_s,
       {},
       u"folder: ファイルではなくフォルダーです。 ("_s},
      {"no recovery files",
       {u"repair"_s, first},
       1,
       {},
       u": No recovery files (*.par2) holding this piece were found.\n"_s,
       {},
       u": この分割ファイルを含む修復用のファイル (*.par2) が見つかりません。\n"_s},
      {"a summary",
       {u"verify"_s, first},
       0,
       u"\ntotal\t5000 bytes (3 pieces)\njoined\t"_s,
       {},
       u"\n合計\t5000 バイト (3 個)\n結合後\t"_s,
       {}},
      {"a summary's checksum line",
       {u"verify"_s, first},
       0,
       u"\nchecksums\tmatch ("_s,
       {},
       u"\nチェックサム\t一致 ("_s,
       {}},
  };
  for (const Locale& locale : kLocales) {
    const QProcessEnvironment env = environmentOf(locale);
    for (const Message& m : messages) {
      SCOPED_TRACE(std::string(locale.name) + ", " + m.what);
      const ProgramRun run = runIn(env, m.arguments, temp.path());
      EXPECT_EQ(run.status, m.status) << run.err.toStdString();
      const QString& out = locale.japanese ? m.japaneseOut : m.englishOut;
      const QString& err = locale.japanese ? m.japaneseErr : m.englishErr;
      // A part is enough, so a row can pin one line of a long help text or summary without
      // repeating the rest.
      EXPECT_TRUE(run.out.contains(out)) << run.out.toStdString();
      EXPECT_TRUE(run.err.contains(err)) << run.err.toStdString();
      if (out.isEmpty()) {
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
      }
      // The expected part proves only itself; this searches the whole output for a Japanese
      // sentence left among the English ones. There is no such test the other way round, since
      // Japanese output also holds Latin letters, in option names for example.
      if (!locale.japanese) {
        EXPECT_FALSE(run.out.contains(kJapanese)) << run.out.toStdString();
        EXPECT_FALSE(run.err.contains(kJapanese)) << run.err.toStdString();
      }
    }
  }
}

TEST(CliLanguage, ALocaleThatIsNotGeneratedStillSplitsAndJoinsJapaneseNames) {
  // ja_JP.UTF-8 is not generated on most build machines: the C library refuses it, Qt keeps a
  // UTF-8 locale of its own, and names outside ASCII are read and written as they are.
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    // A new folder for each locale, so that the exact listing below never sees the files of an
    // earlier run.
    TempFolder temp;
    const QByteArray bytes = patternBytes(3000, 6);
    temp.write(u"データ.bin"_s, bytes);
    const QProcessEnvironment env = environmentOf(locale);
    const ProgramRun split =
        runIn(env, {u"split"_s, u"--size"_s, u"1K"_s, u"データ.bin"_s}, temp.path());
    EXPECT_EQ(split.status, 0) << split.err.toStdString();
    EXPECT_EQ(split.err, QString()) << "no warning from the C library or Qt";
    // The whole listing is compared: 3000 bytes at 1K are expected to make four pieces, and the
    // checksum file bears the source's name with its Japanese letters unchanged.
    EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
              QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                           u"file_0004.tsl"_s, u"データ.bin.sha256"_s}));
    const ProgramRun join = runIn(env, {u"join"_s, u"tesselon/file_0001.tsl"_s}, temp.path());
    EXPECT_EQ(join.status, 0) << join.err.toStdString();
    // The piece was named by a relative path, but the path printed for the joined file is the full
    // one. The file lands beside the pieces, under the source's name.
    EXPECT_EQ(join.out, temp.file(u"tesselon/データ.bin"_s) + u"\n"_s);
    EXPECT_EQ(readFile(temp.file(u"tesselon/データ.bin"_s)), bytes);
  }
}

class CliLanguageOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test's body from running, so the tests below may count on
    // `script` being there.
    if (QStandardPaths::findExecutable(u"script"_s).isEmpty()) {
      GTEST_SKIP() << "util-linux script is not installed";
    }
  }

  // `arguments` of tesselon-cli on a new pseudo-terminal (util-linux `script`), in `locale`:
  // what the terminal showed and the status.
  static ProgramRun onTerminal(const Locale& locale, const QString& arguments,
                               const QString& folder) {
    // The locale is set by `env` inside the command line and not in the environment of `script`,
    // because the program runner puts a Japanese locale in. Each variable is first unset with -u,
    // then the row's own are given.
    QString command = u"env"_s;
    for (const QString& name : kLocaleVariables) command += u" -u "_s + name;
    for (const QString& variable : locale.variables) command += u' ' + variable;
    // `script` hands the command to a shell: the quotes keep a program path with spaces in one
    // piece, while `arguments` stays unquoted so that the shell splits it into words.
    command += u" '"_s + kCli + u"' "_s + arguments;
    QByteArray out, err;
    ProgramRun run;
    // -q leaves out the start and end messages of `script`, -e passes on the command's exit
    // status, -c names the command, and /dev/null takes the recording that would otherwise become
    // a file.
    run.status = runProgram(u"script"_s, {u"-qec"_s, command, u"/dev/null"_s}, &out, &err, folder);
    // The pseudo-terminal joins both output streams of tesselon-cli, so its error messages are
    // found here as well and not in run.err.
    run.out = QString::fromUtf8(out);
    run.err = QString::fromUtf8(err);
    return run;
  }
};

TEST_F(CliLanguageOnATerminal, TheProgressLineSpeaksTheUsersLanguage) {
  TempFolder temp;
  // 2'000'000 bytes are the "2.00 MB" in both patterns below, so the size and the patterns must
  // change together.
  temp.write(u"data.bin"_s, patternBytes(2'000'000, 3));
  // Drawn from the first piece on: a label, the share done, the amounts, the time left.
  const QRegularExpression english(
      u"\r\033\\[KSplitting +[0-9]+% [0-9.]+ [kMG]?B / 2\\.00 MB  ([0-9.]+ [kMG]?B/s  [0-9:]+|--:--) left"_s);
  // Both patterns begin with a carriage return and the sequence that erases the line, sent before
  // each drawing. The Japanese word for "left" stands before the time and the English one after
  // it, so the optional speed is grouped differently. "--:--" matches a line that shows no time
  // yet.
  const QRegularExpression japanese(
      u"\r\033\\[K分割中 +[0-9]+% [0-9.]+ [kMG]?B / 2\\.00 MB  ([0-9.]+ [kMG]?B/s  )?残り ([0-9:]+|--:--)"_s);
  for (const Locale& locale : kTerminalLocales) {
    SCOPED_TRACE(locale.name);
    // Removes the pieces of the previous locale, so that each split starts without a folder of
    // that name.
    QDir(temp.file(u"tesselon"_s)).removeRecursively();
    const ProgramRun run = onTerminal(locale, u"split --no-sync --size 1K data.bin"_s, temp.path());
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(locale.japanese ? japanese : english))
        << run.out.left(300).toStdString();
    EXPECT_TRUE(run.out.endsWith(u"\r\033[K"_s)) << "the line is cleared at the end";
    if (!locale.japanese) {
      EXPECT_FALSE(run.out.contains(kJapanese)) << run.out.toStdString();
    }
  }
}

TEST_F(CliLanguageOnATerminal, DataForATerminalIsAUsageErrorInEitherLanguage) {
  TempFolder temp;
  temp.write(u"data.bin"_s, patternBytes(3000, 8));
  ASSERT_EQ(runCli({u"split"_s, u"-q"_s, u"--size"_s, u"1K"_s, temp.file(u"data.bin"_s)}).status,
            0);
  // Runs through the whole of kLocales, as a refusal draws no progress line to wait for. The join
  // writes nothing, so the pieces made once above serve each run.
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    const ProgramRun run =
        onTerminal(locale, u"join --out - tesselon/file_0001.tsl"_s, temp.path());
    // The same status as for the other usage errors in the message table.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.contains(
        locale.japanese
            ? u"--out - のデータを端末には書きません。パイプかファイルにつないでください。"_s
            : u"--out - does not write the data to a terminal. Connect it to a pipe or a file."_s))
        << run.out.toStdString();
  }
}

}  // namespace
