// Window services: what the window's logic takes from the toolkit besides its controls.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace tesselon {

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // A modal box with `text`, `title`, one OK button and no icon; returns once it is closed.
  virtual void showMessage(const QString& text, const QString& title) = 0;

  // The hourglass (wait) pointer over the whole program, or the default pointer again.
  virtual void setBusyPointer(bool busy) = 0;

  // A modal box with `text` and `title`, the buttons Yes and No (in the language in use: "はい"
  // and "いいえ" in Japanese) and no icon, otherwise like showMessage's; No is the default.
  // Returns true only when Yes was pressed: No, Esc and closing the box answer no.
  virtual bool askYesNo(const QString& text, const QString& title) = 0;

  // Lets the window paint what changed (the progress bar) while a long run keeps the thread,
  // and handles what arrived meanwhile, user input and requests to close the window included: a
  // caller that cannot take some of it keeps it out itself (Form1 takes only the requests to
  // stop while it splits).
  virtual void repaintNow() = 0;

  // Puts the window into the layer above all other windows (`onTop`) or back into the normal
  // layer, without moving, resizing or hiding it. Throws RuntimeFailure when the system refuses.
  virtual void setStaysOnTop(bool onTop) = 0;

  // Unloads the window and ends the program with `exitCode` once control returns to the event
  // loop (or at once, when the loop has not started yet).
  virtual void endProgram(int exitCode) = 0;
};

// Holds the hourglass pointer from its construction to its end, whichever way the scope is left.
class BusyPointer {
 public:
  explicit BusyPointer(WindowServices& window) : window_(window) { window_.setBusyPointer(true); }
  ~BusyPointer() { window_.setBusyPointer(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  WindowServices& window_;
};

// The Qt implementation; message boxes are parented to `window`.
std::unique_ptr<WindowServices> makeQtWindowServices(QWidget* window);

}  // namespace tesselon
