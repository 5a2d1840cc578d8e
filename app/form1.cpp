// Form1: the controls, their layout, and the path helpers pathname and basefilename.
#include "app/form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "app/path_helpers.h"
#include "platform/failure.h"
#include "platform/paths.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Positions and sizes are given in twips; 15 twips make one pixel at 96 DPI (Qt's logical pixels
// scale with the screen).
QRect twips(int left, int top, int width, int height) {
  auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
  return QRect(px(left), px(top), px(width), px(height));
}

const QColor kBackground(192, 192, 255);  // 0x00FFC0C0 with red in the low byte
const QColor kText(0, 0, 192);            // 0x00C00000

// The window's own colours: background and text, for every kind of control.
void useWindowColours(QWidget* w) {
  QPalette p = w->palette();
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
    p.setColor(role, kBackground);
  }
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(role, kText);
  }
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The system's colours for this kind of control, whatever the window around it uses.
void useSystemColours(QWidget* w) {
  QPalette p = QApplication::palette(w);
  p.setResolveMask(~QPalette::ResolveMask(0));
  w->setPalette(p);
}

// A button drawn by the program so that it shows its background colour, with a raised edge that
// sinks while it is pressed; the text keeps the system's colour.
void useGraphicalStyle(QPushButton* b) {
  b->setStyleSheet(
      u"QPushButton { background-color: rgb(192, 192, 255); padding: 0px;"
      " border-style: solid; border-width: 2px;"
      " border-color: white rgb(64, 64, 96) rgb(64, 64, 96) white; }"
      " QPushButton:pressed { border-color: rgb(64, 64, 96) white white rgb(64, 64, 96); }"
      " QPushButton:focus { outline: 1px dotted black; }"_s);
  QPalette p = b->palette();
  p.setColor(QPalette::Button, kBackground);
  b->setPalette(p);
}

// The first installed family of a Japanese P-Gothic kind, else any family that writes Japanese.
QString installedJapaneseFamily() {
  const QStringList families = QFontDatabase::families();
  for (const char16_t* wanted :
       {u"MS PGothic", u"IPAPGothic", u"IPA Pゴシック", u"VL PGothic", u"TakaoPGothic",
        u"Noto Sans CJK JP", u"Noto Sans JP", u"IPAGothic", u"MS Gothic"}) {
    QString name = QString::fromUtf16(wanted);
    if (families.contains(name, Qt::CaseInsensitive)) return name;
  }
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  return japanese.isEmpty() ? QString() : japanese.first();
}

// "ＭＳ Ｐゴシック", 11.25 pt, italic, normal weight; where it is not installed, a Japanese font
// that is (an upright family is slanted by the font engine).
QFont labelKbFont() {
  QFont font;
  QStringList families{u"ＭＳ Ｐゴシック"_s};
  if (QString fallback = installedJapaneseFamily(); !fallback.isEmpty()) families.append(fallback);
  font.setFamilies(families);
  font.setPointSizeF(11.25);
  font.setItalic(true);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Places its window, frame included, at the centre of its screen when the window is first shown.
class CentreOnFirstShow : public QObject {
 public:
  explicit CentreOnFirstShow(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Show) return false;
    if (QScreen* screen = window_->screen()) {
      const QRect free = screen->availableGeometry();
      // The frame is known once the native window exists (on X11 only after the window manager
      // has framed it; until then the client area is centred).
      const QMargins frame =
          window_->windowHandle() ? window_->windowHandle()->frameMargins() : QMargins();
      const QSize outer = window_->QWidget::size().grownBy(frame);
      window_->move(free.x() + (free.width() - outer.width()) / 2,
                    free.y() + (free.height() - outer.height()) / 2);
    }
    window_->removeEventFilter(this);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

Form1::Form1(std::unique_ptr<WindowServices> windowServices,
             std::unique_ptr<FileServices> fileServices, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      window_(windowServices ? std::move(windowServices) : makeQtWindowServices(this)),
      files_(fileServices ? std::move(fileServices) : makeSystemFileServices()) {
  createControls();
  connectControls();
}

Form1::~Form1() = default;

void Form1::createControls() {
  setWindowTitle(initialCaption());
  setWindowIcon(QIcon(u":/tesselon.svg"_s));
  setFixedSize(twips(0, 0, 4605, 3330).size());
  QPalette own = palette();
  own.setColor(QPalette::Window, kBackground);
  own.setColor(QPalette::WindowText, kText);
  setPalette(own);

  Drive1 = new DriveList(this);
  Dir1 = new FolderList(this);
  Check1 = new QCheckBox(tr("常に手前に表示"), this);
  File1 = new FileList(this);
  area = new QLineEdit(this);
  Label1 = new QLabel(tr("作成場所"), this);
  tsl = new QRadioButton(tr("TSL形式"), this);
  tanj = new QRadioButton(tr("自己復元"), this);
  size = new QLineEdit(u"200"_s, this);
  Label2 = new QLabel(tr("分割ﾌｧｲﾙｻｲｽﾞ"), this);
  Label3 = new QLabel(tr("KB"), this);
  Command1 = new QPushButton(tr("分割する"), this);
  FN = new QLineEdit(u"file_"_s, this);
  Label4 = new QLabel(tr("ファイル名"), this);
  FNC = new QLineEdit(u".tsl"_s, this);
  bar = new QProgressBar(this);
  Label5 = new QLabel(tr("分割形式"), this);
  plg = new QComboBox(this);
  cbox = new QLineEdit(u"%c"_s, this);
  Command2 = new QPushButton(tr("実行"), this);

  enum class Colours { kWindow, kSystem, kGraphicalButton };
  struct Place {
    QWidget* widget;
    QRect rect;
    Colours colours;
  };
  using enum Colours;
  const Place places[] = {
      {Drive1, twips(0, 0, 1575, 300), kWindow},
      {Dir1, twips(0, 320, 1575, 2610), kWindow},
      {Check1, twips(1680, 0, 1575, 255), kWindow},
      {File1, twips(1605, 285, 1695, 2250), kWindow},
      {area, twips(2400, 2640, 2175, 270), kWindow},
      {Label1, twips(1640, 2680, 735, 255), kWindow},
      {tsl, twips(3360, 1440, 1215, 225), kWindow},
      {tanj, twips(3360, 1680, 1215, 225), kWindow},
      {size, twips(3360, 300, 855, 270), kSystem},
      {Label2, twips(3360, 30, 1335, 255), kWindow},
      {Label3, twips(4220, 320, 375, 255), kWindow},
      {Command1, twips(3360, 1920, 1215, 375), kGraphicalButton},
      {FN, twips(3360, 840, 735, 270), kSystem},
      {Label4, twips(3360, 600, 1215, 255), kWindow},
      {FNC, twips(4080, 840, 495, 270), kSystem},
      {bar, twips(3360, 2340, 1215, 255), kSystem},
      {Label5, twips(3600, 1200, 855, 255), kWindow},
      {plg, twips(0, 3000, 1815, 300), kSystem},
      {cbox, twips(1920, 3000, 1695, 270), kSystem},
      {Command2, twips(3720, 3000, 855, 300), kGraphicalButton},
  };
  for (const Place& p : places) {
    p.widget->setGeometry(p.rect);
    switch (p.colours) {
      case kWindow:
        useWindowColours(p.widget);
        break;
      case kSystem:
        useSystemColours(p.widget);
        break;
      case kGraphicalButton:
        useGraphicalStyle(static_cast<QPushButton*>(p.widget));
        break;
    }
  }
  Label3->setFont(labelKbFont());

  area->setReadOnly(true);
  size->setAlignment(Qt::AlignRight);
  size->setMaxLength(4);
  tsl->setChecked(true);
  auto* form = new QButtonGroup(this);
  form->addButton(tsl);
  form->addButton(tanj);
  plg->setEditable(true);
  plg->setInsertPolicy(QComboBox::NoInsert);
  plg->setEditText(u"Plugin"_s);
  bar->setTextVisible(false);
  bar->setRange(0, 1);
  bar->setValue(0);

  // The Tab key's order; labels and the progress bar take no focus.
  QWidget* tabOrder[] = {Drive1, Dir1,     Check1, File1, area, tsl,  tanj,
                         size,   Command1, FN,     FNC,   plg,  cbox, Command2};
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // At creation the lists show the process's current drive and folder (the root, should the
  // current folder not be showable).
  QString current = QDir::toNativeSeparators(QDir::currentPath());
  for (const QString& folder : {current, QString::fromStdString(paths::fallbackDrive())}) {
    try {
      Dir1->setPath(folder);
      File1->setPath(folder);
      Drive1->setDrive(folder);
      break;
    } catch (const RuntimeFailure&) {
    }
  }

  installEventFilter(new CentreOnFirstShow(this));
}

void Form1::connectControls() {
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Drive1, &DriveList::driveChanged, this, &Form1::Drive1_Change);
  connect(Dir1, &FolderList::entryChosen, this, &Form1::Dir1_Click);
  connect(File1, &FileList::fileChosen, this, &Form1::File1_Click);
  connect(Dir1, &FolderList::filesDropped, this, &Form1::Dir1_OLEDragDrop);
  connect(File1, &FileList::filesDropped, this, &Form1::File1_OLEDragDrop);
  connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);
  connect(plg, &QComboBox::activated, this, &Form1::plg_Click);
}

void Form1::pathname() { state_.srcdir = pathscan::scanBack(state_.srcfile, paths::kSeparator).folder; }

void Form1::basefilename() {
  const pathscan::Scan scan = pathscan::scanBack(state_.srcfile, paths::kSeparator);
  if (scan.name) {
    state_.srcbase = *scan.name;
    return;
  }
  state_.srcbase = scan.last;
  window_->showMessage(tr("エラーが発生しました。処理を中止します。"), tr("Error"));
}

}  // namespace tesselon
