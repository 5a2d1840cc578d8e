// Window services on Qt Widgets.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/services/window_services.h"
#include "platform/failure.h"
#include "words/translation.h"

namespace tesselon {

#ifdef _WIN32
#include <windows.h>

#include <system_error>

using namespace Qt::Literals::StringLiterals;
#endif

namespace {

class QtWindowServices final : public WindowServices {
 public:
  explicit QtWindowServices(QWidget* window) : window_(window) {}

  void showMessage(const QString& text, const QString& title) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, window_);
    box.exec();
  }

  bool askYesNo(const QString& text, const QString& title) override {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, window_);
    QPushButton* yes = box.addButton(words::text("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(words::text("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
  }

  void setBusyPointer(bool busy) override {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  }

  void repaintNow() override { QCoreApplication::processEvents(); }

  void setStaysOnTop(bool onTop) override {
    Qt::WindowFlags flags = window_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
#ifdef _WIN32
    if (window_->isVisible()) {
      HWND handle = reinterpret_cast<HWND>(window_->winId());
      if (!SetWindowPos(handle, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE)) {
        std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
        throw RuntimeFailure(u"stays on top"_s, {}, QString::fromLocal8Bit(reason));
      }
    }
    // Keeps Qt's record in step, so that a window created later gets the same layer.
    window_->overrideWindowFlags(flags);
#else
    // QWidget::setWindowFlags would re-create the native window, which hides it. Setting the
    // flags on the existing native window changes only its layer (on X11 the window manager's
    // _NET_WM_STATE_ABOVE state); a window not created yet takes the flags when it is.
    window_->overrideWindowFlags(flags);
    if (QWindow* native = window_->windowHandle()) native->setFlags(flags);
#endif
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

}  // namespace tesselon
