// Tests of the window's look: size, placement, layout, colours, fonts, icon and Tab order, checked
// on what the window really draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QTest>

#include "app/form1.h"
#include "tests/support/recording_window_services.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// These two colours repeat the constants of form1.cpp, which sit in an unnamed namespace there and
// can't be reached from here; a change of colour has to be made in both places.
const QColor kBackground(192, 192, 255);
const QColor kText(0, 0, 192);

// The recording double stands in for the Qt services, so a message box can't halt a test. The
// window has to be shown because CentreOnFirstShow acts on the Show event. The wait is checked
// with EXPECT since ASSERT can't be used in a function that returns a value; a form that was not
// exposed in time is still returned.
std::unique_ptr<Form1> shownForm() {
  auto f = std::make_unique<Form1>(std::make_unique<RecordingWindowServices>());
  f->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  return f;
}

// `at` is a position in the grabbed image, which equals the widget's own coordinates at a device
// pixel ratio of 1.
QColor pixelOf(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

}  // namespace

TEST(WindowLook, ClientAreaIsFixedAt307By222AndCentredOnTheScreen) {
  auto f = shownForm();
  // 4605 by 3330 twips, divided by 15, give 307 by 222. The call names QWidget because Form1's
  // line edit `size` hides the function of that name.
  EXPECT_EQ(f->QWidget::size(), QSize(307, 222));
  EXPECT_EQ(f->minimumSize(), QSize(307, 222));
  EXPECT_EQ(f->maximumSize(), QSize(307, 222));
  // The frame's centre, to the pixel (QRect::center rounds down).
  const QRect free = f->screen()->availableGeometry();
  const QRect outer = f->frameGeometry();
  // Doubling the offset avoids halves: the sum is 0 when the frame is exactly centred and 1 off
  // when the free space is odd. With 1920 free and a frame 307 wide, the window goes to 1613 / 2 =
  // 806, and 2 * 806 + 307 - 1920 = -1.
  EXPECT_LE(std::abs(2 * (outer.x() - free.x()) + outer.width() - free.width()), 1);
  EXPECT_LE(std::abs(2 * (outer.y() - free.y()) + outer.height() - free.height()), 1);
  EXPECT_EQ(f->windowTitle(), u"Tesselon＋"_s);
  EXPECT_TRUE(f->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(WindowLook, ControlsStandWhereTheLayoutPutsThem) {
  auto f = shownForm();
  // The layout's twips divided by 15 (96 DPI), rounded.
  const struct {
    QWidget* w;
    QRect r;
  } places[] = {
      {f->Drive1, {0, 0, 105, 20}},   {f->Dir1, {0, 21, 105, 174}},
      {f->Check1, {112, 0, 105, 17}}, {f->File1, {107, 19, 113, 150}},
      {f->area, {160, 176, 145, 18}}, {f->Label1, {109, 179, 49, 17}},
      {f->tsl, {224, 96, 81, 15}},    {f->tanj, {224, 112, 81, 15}},
      {f->size, {224, 20, 57, 18}},   {f->Label2, {224, 2, 89, 17}},
      {f->Label3, {281, 21, 25, 17}}, {f->Command1, {224, 128, 81, 25}},
      {f->FN, {224, 56, 49, 18}},     {f->Label4, {224, 40, 81, 17}},
      {f->FNC, {272, 56, 33, 18}},    {f->bar, {224, 156, 81, 17}},
      {f->Label5, {240, 80, 57, 17}}, {f->plg, {0, 200, 121, 20}},
      {f->cbox, {128, 200, 113, 18}}, {f->Command2, {248, 200, 57, 20}},
  };
  // Position and size are rounded separately, so a right edge may differ by a pixel from the
  // rounded sum. Label1, at 1640 and 2680 twips, lands on 109.33 and 178.67, hence 109 and 179.
  for (const auto& p : places) {
    EXPECT_EQ(p.w->geometry(), p.r) << p.w->metaObject()->className();
  }
  EXPECT_TRUE(f->area->isReadOnly());
  EXPECT_EQ(f->size->maxLength(), 4);
  EXPECT_TRUE(f->size->alignment().testFlag(Qt::AlignRight));
  EXPECT_TRUE(f->tsl->isChecked());
  EXPECT_FALSE(f->Check1->isChecked());
  EXPECT_EQ(f->Check1->text(), u"常に手前に表示"_s);
}

TEST(WindowLook, WindowColoursOnTheWindowAndItsControlsSystemColoursElsewhere) {
  auto f = shownForm();
  EXPECT_EQ(f->palette().color(QPalette::Window), kBackground);
  EXPECT_EQ(f->palette().color(QPalette::WindowText), kText);
  // Between the folder list and the file list the window's own background shows.
  EXPECT_EQ(pixelOf(f.get(), {106, 100}), kBackground);

  // The role a widget paints with depends on its kind, so the widget is asked for it.
  // useWindowColours sets the window, base and button roles alike, and the three text roles
  // likewise.
  for (QWidget* w : std::initializer_list<QWidget*>{f->Drive1, f->Dir1, f->Check1, f->File1,
                                                    f->area, f->Label1, f->tsl, f->tanj, f->Label2,
                                                    f->Label3, f->Label4, f->Label5}) {
    EXPECT_EQ(w->palette().color(w->backgroundRole()), kBackground) << w->metaObject()->className();
    EXPECT_EQ(w->palette().color(w->foregroundRole()), kText) << w->metaObject()->className();
  }
  // The lists draw their empty area in the window's colour.
  f->File1->clear();
  // With the rows gone, a point in the middle near the lower edge shows bare list, clear of text
  // and frame.
  EXPECT_EQ(pixelOf(f->File1, {f->File1->width() / 2, f->File1->height() - 6}), kBackground);

  // These controls are children of a form with its own Window colour, which they would inherit if
  // useSystemColours did not mark every role as set. Comparing the Window role as well as Base and
  // Text catches that.
  for (QWidget* w :
       std::initializer_list<QWidget*>{f->size, f->FN, f->FNC, f->cbox, f->plg, f->bar}) {
    const QPalette system = QApplication::palette(w);
    EXPECT_EQ(w->palette().color(QPalette::Base), system.color(QPalette::Base))
        << w->metaObject()->className();
    EXPECT_EQ(w->palette().color(QPalette::Text), system.color(QPalette::Text));
    EXPECT_EQ(w->palette().color(QPalette::Window), system.color(QPalette::Window));
  }
  // The text "200" is right-aligned, so a point 4 pixels from the left edge shows the field's
  // background and no digit.
  EXPECT_NE(pixelOf(f->size, {4, f->size->height() / 2}), kBackground);
}

TEST(WindowLook, GraphicalButtonsShowTheirBackgroundColour) {
  auto f = shownForm();
  for (QPushButton* b : {f->Command1, f->Command2}) {
    // The colour comes from a style sheet, so the drawn image is checked; the palette entry alone
    // would not prove what appears on the screen.
    const QImage image = b->grab().toImage();
    // Inside the edge, beside the text.
    EXPECT_EQ(image.pixelColor(4, b->height() / 2), kBackground) << b->text().toStdString();
    EXPECT_EQ(image.pixelColor(b->width() - 5, 4), kBackground) << b->text().toStdString();
  }
  EXPECT_EQ(f->Command1->text(), u"分割する"_s);
  EXPECT_EQ(f->Command2->text(), u"実行"_s);
}

TEST(WindowLook, KbLabelUsesAnItalicJapaneseFontOf11Point25) {
  auto f = shownForm();
  const QFont font = f->Label3->font();
  EXPECT_EQ(font.families().value(0), u"ＭＳ Ｐゴシック"_s);
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 11.25);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(font.weight(), QFont::Normal);
  // The requested family stays first in the list even where it is not installed, so the check
  // above says nothing about the font in use. QFontInfo names the family that was really matched,
  // which may be the fallback labelKbFont appended.
  const QString used = QFontInfo(font).family();
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  ASSERT_FALSE(japanese.isEmpty()) << "the set-up installs a Japanese font";
  EXPECT_TRUE(japanese.contains(used)) << used.toStdString() << " writes no Japanese";
  // Every other control keeps the toolkit's font.
  EXPECT_EQ(f->Label2->font(), QApplication::font(f->Label2));
  EXPECT_FALSE(f->Label2->font().italic());
}

TEST(WindowLook, TabKeyVisitsTheControlsInTheLayoutsOrder) {
  auto f = shownForm();
  // Keyboard focus belongs to the active window; without activation focusWidget() would not give
  // the control to press Tab on.
  QApplication::setActiveWindow(f.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  f->Drive1->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), f->Drive1);
  // `tanj` is in the Tab order set by createControls but absent here, because Tab enters a group
  // of radio buttons at the checked one, `tsl`. Drive1 stands at both ends to prove that the order
  // wraps around: 14 entries, 13 key presses.
  const std::vector<QWidget*> order{f->Drive1, f->Dir1, f->Check1,   f->File1, f->area,
                                    f->tsl,    f->size, f->Command1, f->FN,    f->FNC,
                                    f->plg,    f->cbox, f->Command2, f->Drive1};
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  for (size_t i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    // An editable combo box gives the focus to its line edit.
    if (now && now->parentWidget() == f->plg) now = f->plg;
    visited.push_back(now);
  }
  EXPECT_EQ(visited, order) << "the option buttons form one Tab stop, at the selected one";
}

TEST(WindowLook, HasTheProgramsIcon) {
  auto f = shownForm();
  const QIcon icon = f->windowIcon();
  ASSERT_FALSE(icon.isNull()) << "the icon or the SVG plugin (libqt6svg6) is missing";
  const QImage image = icon.pixmap(64, 64).toImage();
  ASSERT_FALSE(image.isNull());
  // The sample points belong to the drawing as rendered at 64 by 64; a redrawn icon needs new
  // ones.
  EXPECT_EQ(image.pixelColor(6, 32), kBackground);         // the tile behind the pieces
  EXPECT_EQ(image.pixelColor(44, 53), QColor(Qt::white));  // the last piece
}
