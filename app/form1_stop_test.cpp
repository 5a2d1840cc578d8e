// Tests of stopping a split in the shown window, with the Qt window services on the offscreen
// platform and the system's files: closing the window or pressing Esc while it splits asks
// whether to stop, a stop leaves the folder exactly as it was, and "いいえ" lets the split end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <functional>
#include <vector>

#include "app/form1.h"
#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kStopped = u"分割を中止しました。作成場所は分割する前のままです。"_s;

// A box as the user saw it.
struct Box {
  QString title;
  QString text;
  QStringList buttons;
  bool defaultPointer = false;  // no hourglass over the box
};

// Answers every message box as a person would, once it is on the screen: presses the button
// labelled `answer` where the box has one, else the box's only button. Records each box.
class BoxAnswerer final : public QObject {
 public:
  explicit BoxAnswerer(QString answer) : answer_(std::move(answer)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~BoxAnswerer() override { QCoreApplication::instance()->removeEventFilter(this); }

  std::vector<Box> boxes;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr || event->type() != QEvent::Show) return false;
    Box seen{box->windowTitle(), box->text(), {}, QApplication::overrideCursor() == nullptr};
    QAbstractButton* press = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      seen.buttons.append(b->text());
      if (b->text() == answer_ || box->buttons().size() == 1) press = b;
    }
    boxes.push_back(seen);
    if (press != nullptr)
      QMetaObject::invokeMethod(press, &QAbstractButton::click, Qt::QueuedConnection);
    return false;
  }

 private:
  QString answer_;
};

enum class Request { kClose, kEscape };

// What a person does to the window while it splits: a request to close it (the title bar's
// button, which reaches the window as the system's close event) or the Esc key. Posted, so it
// arrives while the split runs, as the person's would.
void post(Form1& form, Request request) {
  QWindow* native = form.windowHandle();
  ASSERT_NE(native, nullptr);
  if (request == Request::kClose) {
    QCoreApplication::postEvent(native, new QCloseEvent);
  } else {
    QCoreApplication::postEvent(native,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  }
}

class Form1StopTest : public ::testing::Test {
 protected:
  Form1StopTest() {
    // The form is the only window: closing it must not end the runner's application.
    QApplication::setQuitOnLastWindowClosed(false);
    source = data.write(u"movie.avi"_s, patternBytes(60000, 5));
    form.File1_OLEDragDrop({source});
    form.area->setText(data.path() + u"/"_s);
    form.size->setText(u"1"_s);  // 60 full pieces and the remainder piece
    form.show();
  }
  ~Form1StopTest() override { QApplication::setQuitOnLastWindowClosed(true); }

  // Presses "分割する" and does `during` once the second piece is written.
  void splitWhile(const std::function<void()>& during) {
    bool done = false;
    const QMetaObject::Connection watch =
        QObject::connect(form.bar, &QProgressBar::valueChanged, &form, [&](int value) {
          if (value == 2 && !done) {
            done = true;
            during();
          }
        });
    form.Command1->click();
    QObject::disconnect(watch);
    ASSERT_TRUE(done) << "the split did not reach its second piece";
  }

  TempFolder data;
  QString source;
  Form1 form;  // the Qt window services and the system's files
};

TEST_F(Form1StopTest, AStopAskedWhileSplittingLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    Request request;
    bool earlierSplit;  // the folder "tesselon" holds an earlier split and a file of the user's
  };
  const Case cases[] = {
      {"close", Request::kClose, false},
      {"close over an earlier split", Request::kClose, true},
      {"Esc", Request::kEscape, false},
      {"Esc over an earlier split", Request::kEscape, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder here;
    const QString file = here.write(u"movie.avi"_s, patternBytes(60000, 6));
    if (c.earlierSplit) {
      here.write(u"tesselon/file_0001.tsl"_s, "TSB0013file_0002.tsl an earlier split");
      here.write(u"tesselon/movie.avi.sha256"_s, "an earlier checksum file\n");
      here.write(u"tesselon/notes.txt"_s, "the user's own");
    }
    form.show();
    form.File1_OLEDragDrop({file});
    form.area->setText(here.path() + u"/"_s);
    form.size->setText(u"1"_s);
    const FolderSnapshot before = takeSnapshot(here.path());
    BoxAnswerer person(u"はい"_s);

    splitWhile([&] { post(form, c.request); });

    EXPECT_EQ(
        snapshotDifferences(before, takeSnapshot(here.path()), false).join(u'\n').toStdString(),
        "");
    ASSERT_GE(person.boxes.size(), 1u);
    const Box& question = person.boxes[0];
    EXPECT_EQ(question.title.toStdString(), "確認");
    EXPECT_EQ(
        question.text,
        c.request == Request::kClose
            ? u"分割を中止して終了しますか？\n中止すると、作成場所は分割する前のままになります。"_s
            : u"分割を中止しますか？\n中止すると、作成場所は分割する前のままになります。"_s);
    EXPECT_EQ(question.buttons.join(u'|').toStdString(), "はい|いいえ");
    EXPECT_TRUE(question.defaultPointer) << "the question shows the default pointer";
    if (c.request == Request::kClose) {
      // Closed once stopped, with no box after the question.
      EXPECT_EQ(person.boxes.size(), 1u);
      EXPECT_FALSE(form.isVisible());
    } else {
      ASSERT_EQ(person.boxes.size(), 2u);
      EXPECT_EQ(person.boxes[1].title, u"中止"_s);
      EXPECT_EQ(person.boxes[1].text, kStopped);
      EXPECT_TRUE(form.isVisible());
    }
    EXPECT_EQ(form.bar->value(), 0);
    EXPECT_FALSE(form.state().busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

TEST_F(Form1StopTest, AnsweringNoLetsTheSplitEnd) {
  for (Request request : {Request::kClose, Request::kEscape}) {
    SCOPED_TRACE(request == Request::kClose ? "close" : "Esc");
    TempFolder here;
    const QByteArray bytes = patternBytes(60000, 7);
    form.File1_OLEDragDrop({here.write(u"movie.avi"_s, bytes)});
    form.area->setText(here.path() + u"/"_s);
    BoxAnswerer person(u"いいえ"_s);

    splitWhile([&] { post(form, request); });

    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_EQ(person.boxes[0].title, u"確認"_s);
    EXPECT_EQ(person.boxes[1].text, u"完了しました。"_s);
    EXPECT_TRUE(form.isVisible()) << "a close answered no leaves the window open";
    EXPECT_EQ(readFile(here.file(u"tesselon/file_0001.tsl"_s)),
              "TSB0013file_0002.tsl" + bytes.left(1000));
    EXPECT_EQ(readFile(here.file(u"tesselon/file_0061.tsl"_s)), "TSE0009movie.avi");
    // And the window closes at once when nothing runs.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(person.boxes.size(), 2u);
    form.show();
  }
}

// What the person clicks or types while the split runs is dropped, not handled afterwards: a
// second click on "分割する" starts no second split, a key changes no text box.
TEST_F(Form1StopTest, OtherInputWhileSplittingIsDropped) {
  BoxAnswerer person(u"はい"_s);
  const QPoint centre = form.Command1->rect().center();
  splitWhile([&] {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(form.Command1,
                                  new QMouseEvent(type, centre, form.Command1->mapToGlobal(centre),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    }
    form.size->setFocus();
    QCoreApplication::postEvent(form.size,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, u"5"_s));
  });
  QCoreApplication::processEvents();
  ASSERT_EQ(person.boxes.size(), 1u);
  EXPECT_EQ(person.boxes[0].text, u"完了しました。"_s);
  EXPECT_EQ(form.size->text(), u"1"_s);
  EXPECT_TRUE(QFile::exists(data.file(u"tesselon/file_0061.tsl"_s)));
}

}  // namespace
