// Form1's plugins: the catalogue fill, the tool tip and the launch.
#include "app/form1.h"
#include "app/services/settings.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The path separator as the plugin units take it (UTF-8; it is ASCII on every system).
constexpr char kSeparator = static_cast<char>(paths::kSeparator);

}  // namespace

// Appends the catalogue to plg's list. The box keeps its own text ("Plugin" until the user picks
// an entry) and its current entry. Failures of the settings read or of the listing pass to the
// caller, start-up.
void Form1::plugin() {
  state_.plugroot =
      QString::fromStdString(pluginRootFrom(settings::pluginRoot().toStdString(), kSeparator));
  QStringList entries;
  for (const std::string& entry :
       catalogueEntries(*files_, state_.plugroot.toStdString(), kSeparator)) {
    entries.append(QString::fromStdString(entry));
  }
  const QString text = plg->currentText();
  const int current = plg->currentIndex();
  plg->addItems(entries);
  plg->setCurrentIndex(current);
  plg->setEditText(text);
}

// Skip-on-error: an unreadable description reads as the empty text, and a tag without ">"
// leaves the tool tip as it was. Nothing is ever reported.
void Form1::plg_Click() {
  const std::string entry = plg->currentText().toStdString();
  const std::string text = readWholeDescription(
      *files_, descriptionPath(state_.plugroot.toStdString(), entry, kSeparator));
  TooltipFinding found = findTooltip(text, entry);
  state_.tagpos = found.tagpos;
  if (found.tagpos != 0) state_.tagend = found.tagend;
  if (found.tip) plg->setToolTip(QString::fromStdString(*found.tip));
}

// Starts the chosen plugin without waiting for it. The program is started directly with the
// arguments that the command line splits into; the selected file's path and name and the output
// folder always stay whole inside the argument where their placeholder stood. Every failure
// shows the one message, and then nothing has been started.
void Form1::Command2_Click() {
  if (!starter_) starter_ = makeSystemProcessStarter();
  LaunchInputs inputs;
  inputs.plugroot = state_.plugroot.toStdString();
  inputs.values.caption = windowTitle().toStdString();
  inputs.values.area = area->text().toStdString();
  inputs.values.cbox = cbox->text().toStdString();
  inputs.values.selectedName = File1->selectedName().toStdString();
  inputs.values.separator = kSeparator;
  LaunchTrace trace{state_.headtext.toStdString(), state_.tagpos, state_.tagend};
  bool failed = false;
  try {
    const std::string path =
        descriptionPath(inputs.plugroot, plg->currentText().toStdString(), kSeparator);
    Launch launch = readLaunch(*files_, path, inputs, trace);
    QStringList arguments;
    for (const std::string& argument : launch.command.arguments) {
      arguments.append(QString::fromStdString(argument));
    }
    starter_->start(QString::fromStdString(launch.command.program), arguments);
  } catch (const RuntimeFailure&) {
    failed = true;
  }
  state_.headtext = QString::fromStdString(trace.headtext);
  state_.tagpos = trace.tagpos;
  state_.tagend = trace.tagend;
  if (failed) {
    window_->showMessage(tr("エラーが発生しました。プラグインに間違いが無いか確かめてください。"),
                         u"Tesselon+"_s);
  }
}

}  // namespace tesselon
