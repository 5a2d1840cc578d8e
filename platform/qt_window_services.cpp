// Window services on Qt Widgets.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include "platform/window_services.h"

namespace {

// Carries out window requests through Qt: a modal message box, the override cursor, a pass over
// pending events and the end of the event loop. setBusyPointer and endProgram share busy_, which
// tells whether this object's wait cursor is in place.
class QtWindowServices final : public WindowServices {
 public:
  explicit QtWindowServices(QWidget* window) : window_(window) {}

  void showMessage(const QString& text, const QString& title) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, window_);
    box.exec();
  }

  void setBusyPointer(bool busy) override {
    // Qt stacks override cursors: a second push would outlast a single restore.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  }

  void repaintNow() override {
    // User input stays queued, so a click cannot re-enter the caller's work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

  void endProgram(int exitCode) override {
    if (busy_) setBusyPointer(false);
    QCoreApplication::exit(exitCode);
    // Before the loop runs, exit() has nothing to stop: end it as soon as it starts.
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
  }

 private:
  QWidget* window_;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<WindowServices> makeQtWindowServices(QWidget* window) {
  return std::make_unique<QtWindowServices>(window);
}
