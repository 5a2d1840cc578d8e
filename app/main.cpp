// Tesselon: the window, or a join when started with the first piece of a chain.
//
// The process ends with status 0 after a successful join and non-zero after a failed one.
// With TESSELON_UNATTENDED set (for scripts and tests without a person at the screen), every
// message box is written to standard error as "title: text" and closed at once as if its OK
// button had been pressed.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>

#include "app/form1.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(u"tesselon"_qs);
  UnattendedMessages unattended;
  if (qEnvironmentVariableIsSet("TESSELON_UNATTENDED")) app.installEventFilter(&unattended);

  // The argument text is what follows the program's name: the arguments joined by single
  // blanks, so that a path handed over with its blanks intact stays whole.
  const QString argument = QApplication::arguments().mid(1).join(u' ');
  Form1 window;
  if (!window.Form_Load(argument)) return QApplication::exec();  // joined: ends at once
  window.show();
  int status = QApplication::exec();
  return window.exitStatus() != 0 ? window.exitStatus() : status;
}
