// Form1: the program's one window, its window-state record and its handlers.
//
// The handlers are short: they read the controls and the record, call the units of split/,
// join/ and plugins/, and write the record and the controls back. Message boxes, the pointer and
// ending the program go through WindowServices, so tests drive the handlers with a double.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <memory>

#include "app/lists.h"
#include "platform/file_services.h"
#include "app/services/process_start.h"
#include "app/services/window_services.h"

class Form1PluginsTest;  // the plugin tests drive the start-up's catalogue fill

namespace tesselon {

class PieceForm;

// What the handlers and procedures of the window share besides the controls. Everything starts
// empty or 0 when the window is created and lives as long as it. The split and the joiner own the
// files they write and their copy buffers, so the record keeps only the file being read.
struct WindowState {
  QString srcfile;   // full path of the selected file; while joining, the piece being read
  QString srcbase;   // its name without folder
  QString srcdir;    // its folder, ending with the separator
  QString headtext;  // the last head or field text read from a file
  QString plugroot;  // the plugin root, ending with the separator
  bool busy = false;      // a split run is in progress
  qint64 pieces = 0;      // full pieces of the current split
  FileNumber infile = 0;  // the file being read (the argument file after start-up)
  qint64 filelen = 0;     // length of the file being split or joined
  qint64 tagpos = 0;      // position of a tag found in a description text, 0 when none
  qint64 tagend = 0;      // position of the ">" that closes it
};

class Form1 : public QWidget {
  Q_OBJECT
 public:
  // `windowServices` and `fileServices` default to the Qt and system implementations.
  explicit Form1(std::unique_ptr<WindowServices> windowServices = nullptr,
                 std::unique_ptr<FileServices> fileServices = nullptr, QWidget* parent = nullptr);
  ~Form1() override;

  // Start-up: runs once, before the window is first shown, with the argument text (empty when
  // the program was started without one). Returns false when the program ends without showing
  // the window (a first piece was joined). `separate` are the arguments one by one, of which
  // the argument text is made (joined by blanks): where the text names no file and one of them
  // is a first piece (several files dropped on the program's icon or opened with it), that
  // first piece is joined, its later pieces looked for in the folders of the others as well.
  bool Form_Load(const QString& argument, const QStringList& separate = {});

  // The status the process ends with once the shown window closes: non-zero after a join that
  // failed and left the window open.
  int exitStatus() const { return exitStatus_; }

  // Whether start-up reported a failure (its message box was shown).
  bool startupFailed() const { return startupFailed_; }

  // Handlers, public so that tests can press what a user would press.
  void Command1_Click();  // "分割する": the split run
  void Command2_Click();  // "実行": the plugin launch
  void Drive1_Change();
  void Dir1_Click();
  void File1_Click();
  void Dir1_OLEDragDrop(const QStringList& names);
  void File1_OLEDragDrop(const QStringList& names);
  void Check1_Click();
  void plg_Click();

  // The controls of the window, under their names.
  DriveList* Drive1;
  FolderList* Dir1;
  FileList* File1;
  QCheckBox* Check1;
  QLineEdit* area;
  QLineEdit* size;
  QLineEdit* FN;
  QLineEdit* FNC;
  QRadioButton* tsl;
  QRadioButton* tanj;
  QPushButton* Command1;
  QProgressBar* bar;
  QComboBox* plg;
  QLineEdit* cbox;
  QPushButton* Command2;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;

  // The window-state record, read-only: the handlers and the controls are the only way to change
  // it.
  const WindowState& state() const { return state_; }

  FileServices& fileServices() { return *files_; }

  // What starts plugin programs; the system's own until a test puts another in place.
  void setProcessStarter(std::unique_ptr<ProcessStarter> starter) { starter_ = std::move(starter); }

  // The caption as the logic reads and writes it (in the window's language).
  static QString initialCaption() { return tr("Tesselon＋"); }

 protected:
  // While a split runs, a request to close the window asks whether to stop the split first; the
  // window closes once the split has stopped and left the folder as it was.
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class ::Form1PluginsTest;
  class SplitInput;  // what the window takes from the user while it splits

  // Asks whether to stop the running split (and then to close the window, when `closing`); a
  // yes makes the split stop at its next progress step. One question at a time.
  void askToStop(bool closing);

  // Procedures of the window: they read and write the record and the controls.
  void pathname();
  void basefilename();
  void tanjun();
  void tslbun();
  void ketugou();
  void plugin();

  // Splits the selected file in `form` and writes the outcome into the record and `area`.
  void splitWith(const PieceForm& form);

  // The progress step, taken once after every full piece of a split.
  void progressStep(qint64 done, qint64 total);

  void createControls();
  void connectControls();

  WindowState state_;
  std::unique_ptr<WindowServices> window_;
  std::unique_ptr<FileServices> files_;
  std::unique_ptr<ProcessStarter> starter_;  // made on first use when no test set one
  qint64 lastRepaintMs_ = 0;
  bool asking_ = false;            // the question whether to stop is open
  bool stopAsked_ = false;         // the user chose to stop the running split
  bool closeWhenStopped_ = false;  // and to close the window then
  int exitStatus_ = 0;
  bool startupFailed_ = false;
  // Where the joiner looks for pieces besides the first piece's folder: the folders of the
  // other files the program was started with.
  QStringList places_;
};

}  // namespace tesselon
