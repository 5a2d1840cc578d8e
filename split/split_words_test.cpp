// The split's refusals as tesselon-cli prints them: in Japanese under a Japanese locale, in
// English under the C locale, and with nothing written either way.
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Runs the command-line program as a child process and checks how it turns down bad split
// requests. A table pairs each argument list with an exit status and two wordings, and the loop
// runs each row once per locale. inLocale builds the child's environment, so the test's own locale
// plays no part. All runs share one folder, which is listed once at the end, so a stray file from
// any run fails the test.
const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);

// The environment with `locale` in LC_ALL and no other locale variable.
QProcessEnvironment inLocale(const QString& locale) {
  // Starting from the full system environment keeps settings unrelated to language, such as PATH,
  // available to the child.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Setting LC_ALL alone may not be enough, since LANGUAGE can outrank it when messages are
  // chosen. Categories not listed here, such as LC_CTYPE, are inherited, but LC_ALL overrides
  // them.
  for (const QString& name : {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s}) {
    env.remove(name);
  }
  env.insert(u"LC_ALL"_s, locale);
  return env;
}

TEST(SplitWords, RefusalsSpeakTheLocalesLanguage) {
  TempFolder folder;
  // The size matters to the recovery case: its expected text counts 4 pieces at "-s 100", so 5
  // recoverable pieces is one too many. Another size here may change that count.
  const QString movie = folder.write(u"movie.avi"_s, patternBytes(300000));
  const QString device = folder.write(u"CON.txt"_s, patternBytes(300000));
  struct Case {
    const char* what;
    QStringList arguments;
    // The rows expect 2 when an option's value is refused by itself, and 1 when the refusal
    // depends on the input file and the message starts with its path.
    int status;
    QString japanese;  // the first line on standard error
    QString english;
  };
  const Case cases[] = {
      {"a size that cannot be read",
       {u"split"_s, u"--size"_s, u"1abc"_s, movie},
       2,
       u"tesselon-cli: split: --size: 分割ファイルサイズ「1abc」は読めません。数に単位 (なしは "
       u"KB、B、K、M、G、T、KiB、MiB、GiB、TiB) を続けてください。"_s,
       u"tesselon-cli: split: --size: The piece size \"1abc\" cannot be read. Give a number and a "
       u"unit (none for KB, B, K, M, G, T, KiB, MiB, GiB, TiB)."_s},
      {"a size below one byte",
       {u"split"_s, u"--size=0.0001"_s, movie},
       2,
       u"tesselon-cli: split: --size: 分割ファイルサイズ「0.0001」は使えません。1 バイト以上に"
       u"してください。"_s,
       u"tesselon-cli: split: --size: The piece size \"0.0001\" cannot be used. Give 1 byte or "
       u"more."_s},
      {"a recovery amount out of range",
       {u"split"_s, u"--recovery"_s, u"200%"_s, movie},
       2,
       u"tesselon-cli: split: --recovery: 復元データの量「200%」は使えません。1% から 100% までの"
       u"割合 (例: 5%) か、失われても復元できる分割ファイルの数 (1 以上の整数、例: 3) を指定して"
       u"ください。"_s,
       u"tesselon-cli: split: --recovery: The recovery amount \"200%\" cannot be used. Give a "
       u"share from 1% to 100% (for example 5%) or the number of pieces that may be lost and "
       u"still be restored (a whole number from 1, for example 3)."_s},
      {"more recovery than pieces",
       {u"split"_s, u"--recovery"_s, u"5"_s, u"-s"_s, u"100"_s, movie},
       1,
       u"tesselon-cli: "_s + movie +
           u": 復元データで補える分割ファイルの数 (5) が、分割ファイルの数 (4) より多くなって"
           u"います。4 以下を指定してください。"_s,
       u"tesselon-cli: "_s + movie +
           u": The pieces the recovery data can make up for (5) are more than the pieces (4). "
           u"Give 4 or fewer."_s},
      {"a Windows device name in a self-restoring split",
       {u"split"_s, u"--self-restoring"_s, device},
       1,
       u"tesselon-cli: "_s + device +
           u": ファイル名「CON.txt」は Windows では装置 CON を指すため、復元用のバッチファイル"
           u"では使えません。名前を変えてください。"_s,
       u"tesselon-cli: "_s + device +
           u": The file name \"CON.txt\" names the device CON on Windows: it cannot be used in "
           u"the restore batch file. Change the name."_s},
  };
  for (const Case& c : cases) {
    // Names the row in any failure below; the locale is streamed separately because both runs
    // share this trace.
    SCOPED_TRACE(c.what);
    for (const auto& [locale, expected] :
         {std::pair{u"ja_JP.UTF-8"_s, c.japanese}, std::pair{u"C"_s, c.english}}) {
      const ProgramRun ran = runProgramIn(inLocale(locale), kCli, c.arguments, 120000);
      EXPECT_EQ(ran.status, c.status) << locale.toStdString();
      // Takes the text before the first newline, so later lines on standard error are not
      // compared.
      EXPECT_EQ(ran.err.section(u'\n', 0, 0).toStdString(), expected.toStdString())
          << locale.toStdString();
    }
  }
  // Nothing was made.
  EXPECT_EQ(listFolder(folder.path()), QStringList({u"CON.txt"_s, u"movie.avi"_s}));
}

}  // namespace
