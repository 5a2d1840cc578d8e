// Test double of the window services: records every message box and answers OK at once, and
// every question, answered with `answer`.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/failure.h"
#include "app/services/window_services.h"

namespace tesselon {

class RecordingWindowServices final : public WindowServices {
 public:
  struct Message {
    QString text;
    QString title;
    bool pointerWasBusy = false;  // the pointer when the box was shown
  };

  void showMessage(const QString& text, const QString& title) override {
    messages.push_back({text, title, busy});
  }
  bool askYesNo(const QString& text, const QString& title) override {
    questions.push_back({text, title, busy});
    return answer;
  }
  void setBusyPointer(bool value) override {
    busy = value;
    if (value) ++busyCount;
  }
  void repaintNow() override {
    ++repaints;
    if (onRepaint) onRepaint();
  }
  void setStaysOnTop(bool onTop) override {
    if (refuseStaysOnTop) throw RuntimeFailure(QStringLiteral("stays on top"), {}, QStringLiteral("refused"));
    stayOnTopCalls.push_back(onTop);
  }
  void endProgram(int code) override {
    ended = true;
    exitCode = code;
  }

  // Texts of the messages shown, in order.
  std::vector<QString> texts() const {
    std::vector<QString> all;
    for (const Message& m : messages) all.push_back(m.text);
    return all;
  }

  std::vector<Message> messages;
  std::vector<Message> questions;   // every askYesNo, in order
  bool answer = true;               // what askYesNo answers
  std::function<void()> onRepaint;  // what the user does while the window repaints, if anything
  bool busy = false;
  int busyCount = 0;
  int repaints = 0;
  std::vector<bool> stayOnTopCalls;  // every accepted setStaysOnTop, in order
  bool refuseStaysOnTop = false;     // set to make setStaysOnTop fail
  bool ended = false;
  int exitCode = -1;
};

}  // namespace tesselon
