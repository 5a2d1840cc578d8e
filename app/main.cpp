// Tesselon: the window, or a join when started with the first piece of a chain.
#include <QApplication>
#include <QStringList>

#include "app/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(u"tesselon"_qs);

  // The argument text is what follows the program's name: the arguments joined by blanks, so a
  // path handed over with its blanks intact stays whole.
  QStringList arguments = QApplication::arguments().mid(1);
  Form1 window;
  if (!window.Form_Load(arguments.join(u' '))) return QApplication::exec();
  window.show();
  return QApplication::exec();
}
