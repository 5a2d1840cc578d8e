// tesselon-cli: the window's split and join for scripts and the command line.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "cli/commands.h"

namespace {

const char kUsage[] =
    "使い方: tesselon-cli COMMAND [OPTIONS] FILE\n"
    "\n"
    "  split [--size KB] [--prefix TEXT] [--ext TEXT] [--out DIR] [--self-restoring] FILE\n"
    "        FILE を分割し、OUT/tesselon/ に分割ファイルを書きます。\n"
    "        --self-restoring で自己復元形式 (復元用の FILE名.bat と FILE名.sh を添えます)。\n"
    "  join FIRST_PIECE      分割ファイルを結合し、作ったファイルのパスを表示します。\n"
    "  verify FIRST_PIECE    何も書かずに分割ファイルのつながりを確かめます。\n"
    "\n"
    "詳しくは tesselon-cli COMMAND --help\n";

}  // namespace

void printError(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void printOut(const QString& text) {
  std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
}

ProgressLine::ProgressLine(QString label) : label_(std::move(label)), terminal_(isatty(2)) {}

ProgressLine::~ProgressLine() {
  if (terminal_ && lastPercent_ >= 0) std::fputs("\n", stderr);
}

void ProgressLine::update(qint64 done, qint64 total) {
  if (!terminal_ || total <= 0) return;
  int percent = static_cast<int>(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%s %3d%% (%lld/%lld)", label_.toLocal8Bit().constData(), percent,
               static_cast<long long>(done), static_cast<long long>(total));
  std::fflush(stderr);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.isEmpty() || arguments[0] == u"--help"_qs || arguments[0] == u"-h"_qs) {
    std::fputs(kUsage, arguments.isEmpty() ? stderr : stdout);
    return arguments.isEmpty() ? 2 : 0;
  }
  QString command = arguments.takeFirst();
  if (command == u"split"_qs) return splitCommand(arguments);
  if (command == u"join"_qs) return joinCommand(arguments);
  if (command == u"verify"_qs) return verifyCommand(arguments);
  printError(u"tesselon-cli: 知らないコマンドです: "_qs + command);
  std::fputs(kUsage, stderr);
  return 2;
}
