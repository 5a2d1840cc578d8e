// Form1's navigation: drive change, folder and file clicks, drops and always-on-top.
#include "app/form1.h"
#include "platform/paths.h"

void Form1::Drive1_Change() {}

void Form1::Dir1_Click() {}

void Form1::File1_Click() {
  QString folder = File1->path();
  srcfile = paths::isDriveRoot(folder) ? folder + File1->selectedName()
                                       : folder + paths::kSeparator + File1->selectedName();
  setWindowTitle(srcfile);
  basefilename();
}

void Form1::Dir1_OLEDragDrop(const QStringList& names) { Q_UNUSED(names); }

void Form1::File1_OLEDragDrop(const QStringList& names) { Q_UNUSED(names); }

void Form1::Check1_Click() {}
