// Test support for the window's lists: drags and drops delivered as the window system delivers
// them, and a drive source whose drives the test lists and takes away.
#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/lists.h"

namespace tesselon {

struct DropOutcome {
  QWidget* receiver = nullptr;  // the widget that got the events (none: nothing takes drops)
  bool enterAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction action = Qt::IgnoreAction;  // what the target answered to the drag source
};

// Drags `data` over the centre of `target` and drops it there. As Qt's own drag and drop does,
// the events go to the widget under that point that accepts drops (or its nearest ancestor that
// does), at the point in its own coordinates; the drop follows only when the drag was accepted.
// `modifiers` choose the proposed action (Shift proposes a move).
inline DropOutcome dragAndDrop(QWidget* target, const QMimeData& data,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                               Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction |
                                                          Qt::LinkAction) {
  DropOutcome outcome;
  QWidget* window = target->window();
  const QPoint inWindow = target->mapTo(window, target->rect().center());
  QWidget* w = window->childAt(inWindow);
  if (!w) w = window;
  while (w && !w->acceptDrops() && !w->isWindow()) w = w->parentWidget();
  if (!w || !w->acceptDrops()) return outcome;
  outcome.receiver = w;
  const QPoint local = w->mapFrom(window, inWindow);

  QDragEnterEvent enter(local, possible, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(w, &enter);
  outcome.enterAccepted = enter.isAccepted();
  if (!outcome.enterAccepted) return outcome;

  QDragMoveEvent move(local, possible, &data, Qt::LeftButton, modifiers);
  move.setDropAction(enter.dropAction());
  move.accept();
  QApplication::sendEvent(w, &move);
  if (!move.isAccepted()) return outcome;

  QDropEvent drop(local, possible, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(w, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.action = drop.dropAction();
  return outcome;
}

// A drag of `urls`, as a file manager offers files (text/uri-list).
inline std::unique_ptr<QMimeData> uriList(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

// file:// URLs of local paths.
inline QList<QUrl> fileUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  return urls;
}

// A drive source under the test's control: drives can be listed and then lose their medium.
class FakeDrives final : public DriveSource {
 public:
  struct State {
    QStringList roots;     // every drive, in the order listed
    QStringList notReady;  // drives whose medium is gone
  };
  explicit FakeDrives(std::shared_ptr<State> state) : state_(std::move(state)) {}

  QStringList drives() override {
    QStringList ready;
    for (const QString& root : state_->roots) {
      if (!state_->notReady.contains(root)) ready.append(root);
    }
    return ready;
  }
  bool isReady(const QString& root) override {
    return state_->roots.contains(root) && !state_->notReady.contains(root);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tesselon
