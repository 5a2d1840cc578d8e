// Tesselon: the window, or a join when started with the first piece of a chain.
//
// The process ends with status 0 after a successful join and non-zero after a failed one.
// With TESSELON_UNATTENDED set (for scripts and tests without a person at the screen), every
// message box is written to standard error as "title: text" and closed at once as if its OK
// button had been pressed, and a start-up that reported a failure ends the program with a
// non-zero status instead of leaving the window open with nobody to close it.
// `tesselon --help` and `tesselon --version` answer on standard output without a window.
//
// The window speaks English under a locale that names English and Japanese otherwise (the
// C/POSIX locale included): its texts through the catalogue of app/window_language.h, the
// messages it shares with tesselon-cli through words::text(). --help is read at a terminal, as
// tesselon-cli's and the man pages are, and follows their choice: Japanese only where the locale
// names Japanese.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/form1.h"
#include "app/window_language.h"
#include "integrity/sha256.h"
#include "platform/failure.h"
#include "platform/process_signals.h"
#include "recovery/par2_hashes.h"
#include "words/failure_words.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const char kHelp[] = QT_TRANSLATE_NOOP(
    "tesselon::main",
    "使い方: tesselon [FILE]...\n"
    "\n"
    "Tesselon＋ のウィンドウを開きます (ディスプレイが要ります)。FILE を渡すと、それを選んだ\n"
    "状態で開きます。FILE が分割ファイルの先頭 (TSB で始まるファイル) なら、ウィンドウを開かずに\n"
    "元のファイルを分割ファイルのフォルダーに作り、終了します (成功で 0、失敗で 0 以外)。\n"
    "引数は空白でつないで一つのパスとして読みます。それがどのファイルも指さず、引数の中に分割\n"
    "ファイルの先頭があれば (いくつかのファイルをまとめて開いたとき)、それを結合し、続きの分割\n"
    "ファイルをほかの引数のファイルのフォルダーでも探します。\n"
    "\n"
    "  -h, --help     この説明を表示します\n"
    "  -V, --version  版を表示します\n"
    "\n"
    "環境変数 TESSELON_UNATTENDED=1: メッセージボックスを標準エラーに書いてすぐに閉じ、\n"
    "起動時のエラーではウィンドウを開かずに 0 以外で終了します (スクリプトやテスト向け)。\n"
    "コマンドラインでの分割と結合は tesselon-cli、詳しくは man tesselon\n");

class UnattendedMessages final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        std::fprintf(stderr, "%s: %s\n", box->windowTitle().toLocal8Bit().constData(),
                     box->text().toLocal8Bit().constData());
        std::fflush(stderr);
        QMetaObject::invokeMethod(box, &QMessageBox::accept, Qt::QueuedConnection);
      }
    }
    return false;
  }
};

// The program proper in `language`; main() adds what ends every run with a message.
int run(int argc, char** argv, words::Language language) {
  // Answered before the application object, which needs a display.
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      QCoreApplication core(argc, argv);  // for the catalogue, found beside the program
      WindowTranslation translation(words::commandLineLanguage(words::localeFromEnvironment()));
      std::fputs(QCoreApplication::translate("tesselon::main", kHelp).toUtf8().constData(), stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
      std::puts("tesselon " TESSELON_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  // The digests' libraries set up while memory is there, before any thread starts.
  integrity::prepareSha256();
  recovery::prepareMd5();
  QApplication::setApplicationName(u"tesselon"_s);
  QApplication::setApplicationVersion(QString::fromLatin1(TESSELON_VERSION));
  // Before the window, whose controls take their texts when they are made. A catalogue that
  // cannot be read leaves the texts in Japanese, as they are written.
  WindowTranslation translation(language);
  if (!translation.loaded()) {
    std::fprintf(stderr, "tesselon: %s: the English texts of the window cannot be read\n",
                 QFile::encodeName(windowTranslationsFolder()).constData());
  }
  UnattendedMessages unattended;
  const bool isUnattended = qEnvironmentVariableIsSet("TESSELON_UNATTENDED");
  if (isUnattended) app.installEventFilter(&unattended);

  // The argument text is what follows the program's name: the arguments joined by single
  // blanks, so that a path handed over with its blanks intact stays whole.
  // Several files handed over at once (dropped on the icon, opened together) are also given one
  // by one, for the joiner to find a first piece among them.
  const QStringList separate = QApplication::arguments().mid(1);
  const QString argument = separate.join(u' ');
  Form1 window;
  if (!window.Form_Load(argument, separate)) return QApplication::exec();  // joined: ends at once
  if (isUnattended && window.startupFailed()) {
    return window.exitStatus() != 0 ? window.exitStatus() : 1;
  }
  window.show();
  int status = QApplication::exec();
  return window.exitStatus() != 0 ? window.exitStatus() : status;
}

}  // namespace

int main(int argc, char** argv) {
  ignoreFileSizeLimit();
  // The messages the window shares with tesselon-cli: Japanese unless the locale names English.
  const words::Language language = words::windowLanguage(words::localeFromEnvironment());
  words::useLanguage(language);
  // A failure that no handler could take (no memory for the toolkit itself) still ends in a
  // message and status 1, after the unwinding that takes a join's unfinished file away.
  return runWithLastCatch("tesselon", words::outOfMemoryWords(),
                          [&] { return run(argc, argv, language); });
}
