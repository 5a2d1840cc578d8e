// Form1: the controls, their layout, and the path helpers pathname and basefilename.
#include "app/form1.h"

#include <QButtonGroup>
#include <QDir>

#include "app/path_helpers.h"
#include "platform/paths.h"

namespace {

// Positions and sizes are given in twips; 15 twips make one pixel at 96 DPI.
QRect twips(int left, int top, int width, int height) {
  auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
  return QRect(px(left), px(top), px(width), px(height));
}

const QColor kBackground(192, 192, 255);  // 0x00FFC0C0 with red in the low byte
const QColor kText(0, 0, 192);            // 0x00C00000

void useWindowColours(QWidget* w) {
  QPalette p = w->palette();
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, kBackground);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, kText);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

Form1::Form1(std::unique_ptr<WindowServices> windowServices,
             std::unique_ptr<FileServices> fileServices, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint),
      window_(windowServices ? std::move(windowServices) : makeQtWindowServices(this)),
      files_(fileServices ? std::move(fileServices) : makeSystemFileServices()) {
  createControls();
  connectControls();
}

Form1::~Form1() = default;

void Form1::createControls() {
  setWindowTitle(initialCaption());
  setFixedSize(twips(0, 0, 4605, 3330).size());
  useWindowColours(this);

  Drive1 = new DriveList(this);
  Dir1 = new FolderList(this);
  Check1 = new QCheckBox(u"常に手前に表示"_qs, this);
  File1 = new FileList(this);
  area = new QLineEdit(this);
  Label1 = new QLabel(u"作成場所"_qs, this);
  tsl = new QRadioButton(u"TSL形式"_qs, this);
  tanj = new QRadioButton(u"自己復元"_qs, this);
  size = new QLineEdit(u"200"_qs, this);
  Label2 = new QLabel(u"分割ﾌｧｲﾙｻｲｽﾞ"_qs, this);
  Label3 = new QLabel(u"KB"_qs, this);
  Command1 = new QPushButton(u"分割する"_qs, this);
  FN = new QLineEdit(u"file_"_qs, this);
  Label4 = new QLabel(u"ファイル名"_qs, this);
  FNC = new QLineEdit(u".tsl"_qs, this);
  bar = new QProgressBar(this);
  Label5 = new QLabel(u"分割形式"_qs, this);
  plg = new QComboBox(this);
  cbox = new QLineEdit(u"%c"_qs, this);
  Command2 = new QPushButton(u"実行"_qs, this);

  struct Place {
    QWidget* widget;
    QRect rect;
    bool windowColours;
  };
  const Place places[] = {
      {Drive1, twips(0, 0, 1575, 300), true},        {Dir1, twips(0, 320, 1575, 2610), true},
      {Check1, twips(1680, 0, 1575, 255), true},     {File1, twips(1605, 285, 1695, 2250), true},
      {area, twips(2400, 2640, 2175, 270), true},    {Label1, twips(1640, 2680, 735, 255), true},
      {tsl, twips(3360, 1440, 1215, 225), true},     {tanj, twips(3360, 1680, 1215, 225), true},
      {size, twips(3360, 300, 855, 270), false},     {Label2, twips(3360, 30, 1335, 255), true},
      {Label3, twips(4220, 320, 375, 255), true},    {Command1, twips(3360, 1920, 1215, 375), true},
      {FN, twips(3360, 840, 735, 270), false},       {Label4, twips(3360, 600, 1215, 255), true},
      {FNC, twips(4080, 840, 495, 270), false},      {bar, twips(3360, 2340, 1215, 255), false},
      {Label5, twips(3600, 1200, 855, 255), true},   {plg, twips(0, 3000, 1815, 300), false},
      {cbox, twips(1920, 3000, 1695, 270), false},   {Command2, twips(3720, 3000, 855, 300), true},
  };
  for (const Place& p : places) {
    p.widget->setGeometry(p.rect);
    if (p.windowColours) useWindowColours(p.widget);
  }

  area->setReadOnly(true);
  size->setAlignment(Qt::AlignRight);
  size->setMaxLength(4);
  tsl->setChecked(true);
  auto* form = new QButtonGroup(this);
  form->addButton(tsl);
  form->addButton(tanj);
  plg->setEditable(true);
  plg->setInsertPolicy(QComboBox::NoInsert);
  plg->setEditText(u"Plugin"_qs);
  bar->setTextVisible(false);
  bar->setRange(0, 1);
  bar->setValue(0);
  for (QPushButton* b : {Command1, Command2}) b->setFlat(false);

  QWidget* tabOrder[] = {Drive1, Dir1, Check1, File1, area, tsl, tanj, size, Command1, FN, FNC, plg, cbox, Command2};
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // At creation the lists show the process's current drive and folder.
  QString current = QDir::toNativeSeparators(QDir::currentPath());
  Dir1->setPath(current);
  File1->setPath(current);
  Drive1->setDrive(current);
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

void Form1::pathname() { srcdir = pathscan::folderPart(srcfile, paths::kSeparator); }

void Form1::basefilename() {
  if (std::optional<QString> name = pathscan::namePart(srcfile, paths::kSeparator)) {
    srcbase = *name;
    return;
  }
  srcbase = pathscan::scanBack(srcfile, paths::kSeparator).last;
  window_->showMessage(u"エラーが発生しました。処理を中止します。"_qs, u"Error"_qs);
}
