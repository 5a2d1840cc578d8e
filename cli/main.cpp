// tesselon-cli: the window's split and join for scripts and the command line.
#include <QCoreApplication>
#include <cstdio>

#include "cli/commands.h"
#include "platform/failure.h"
#include "platform/process_signals.h"
#include "words/failure_words.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const char kUsage[] =
    "使い方: tesselon-cli [-h | -V] COMMAND [OPTIONS] [--] FILE\n"
    "\n"
    "  split FILE          FILE を分割し、OUT/tesselon/ に分割ファイルを書きます。\n"
    "  join FIRST_PIECE    分割ファイルを結合し、作ったファイルのパスを表示します。\n"
    "  verify FIRST_PIECE  何も書かずに分割ファイルのつながりを確かめます。\n"
    "  repair FIRST_PIECE  修復用のファイル (*.par2) から失われた分割ファイルを作り直します。\n"
    "\n"
    "  -h, --help     この説明を表示します (COMMAND --help でそのコマンドの説明)\n"
    "  -V, --version  版を表示します\n"
    "\n"
    "終了ステータス: 0 成功、1 失敗、2 使い方の誤り (何も変えていません)、\n"
    "                130 SIGINT か SIGTERM で中断 (片付けてから終わります)\n"
    "詳しくは tesselon-cli COMMAND --help、man tesselon-cli\n";

// The program proper; main() adds what ends every run with a message.
int run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
  const QCommandLineOption version(QStringList{u"V"_s, u"version"_s});
  parser.addOptions({help, version});
  // Everything from the command's name on belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  if (!parser.parse(QCoreApplication::arguments())) {
    return usageError({}, parseErrorText(parser));
  }
  if (parser.isSet(version)) {
    std::puts("tesselon-cli " TESSELON_VERSION);
    return kSuccess;
  }
  QStringList arguments = parser.positionalArguments();
  if (parser.isSet(help)) {
    std::fputs(kUsage, stdout);
    return kSuccess;
  }
  if (arguments.isEmpty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  const QString command = arguments.takeFirst();
  if (command == u"split"_s) return splitCommand(arguments);
  if (command == u"join"_s) return joinCommand(arguments);
  if (command == u"verify"_s) return verifyCommand(arguments);
  if (command == u"repair"_s) return repairCommand(arguments);
  return usageError({}, u"知らないコマンドです: "_s + command);
}

}  // namespace

static_assert(kFailure == 1, "the last catch ends with status 1");

int main(int argc, char** argv) {
  ignoreFileSizeLimit();
  // The locale variables choose the language: English under C/POSIX and for languages without
  // a catalogue (a catalogue that cannot be read leaves English too).
  words::useLanguage(words::commandLineLanguage(words::localeFromEnvironment()));
  // What the commands cannot handle where it happens still ends in a message and status 1
  // (kFailure), after the unwinding that takes the run's files away; never in an abort.
  return runWithLastCatch("tesselon-cli", words::outOfMemoryWords(),
                          [&] { return run(argc, argv); });
}
