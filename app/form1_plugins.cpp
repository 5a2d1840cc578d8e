// Form1's plugins: the catalogue fill, the tool tip and the launch.
#include "app/form1.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "plugins/catalogue.h"
#include "plugins/launch.h"
#include "plugins/tooltip.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

// Appends the catalogue to plg's list. The box keeps its own text ("Plugin" until the user picks
// an entry) and its current entry. Failures of the settings read or of the listing pass to the
// caller, start-up.
void Form1::plugin() {
  state_.plugroot = pluginRootFrom(settings::pluginRoot(), paths::kSeparator);
  QStringList entries = catalogueEntries(*files_, state_.plugroot, paths::kSeparator);
  const QString text = plg->currentText();
  const int current = plg->currentIndex();
  plg->addItems(entries);
  plg->setCurrentIndex(current);
  plg->setEditText(text);
}

// Skip-on-error: an unreadable description reads as the empty text, and a tag without ">"
// leaves the tool tip as it was. Nothing is ever reported.
void Form1::plg_Click() {
  const QString entry = plg->currentText();
  const QString text =
      readWholeDescription(*files_, descriptionPath(state_.plugroot, entry, paths::kSeparator));
  TooltipFinding found = findTooltip(text, entry);
  state_.tagpos = found.tagpos;
  if (found.tagpos != 0) state_.tagend = found.tagend;
  if (found.tip) plg->setToolTip(*found.tip);
}

// Starts the chosen plugin without waiting for it. The program is started directly with the
// arguments that the command line splits into; the selected file's path and name and the output
// folder always stay whole inside the argument where their placeholder stood. Every failure
// shows the one message, and then nothing has been started.
void Form1::Command2_Click() {
  if (!starter_) starter_ = makeSystemProcessStarter();
  LaunchInputs inputs;
  inputs.plugroot = state_.plugroot;
  inputs.values.caption = windowTitle();
  inputs.values.area = area->text();
  inputs.values.cbox = cbox->text();
  inputs.values.selectedName = File1->selectedName();
  inputs.values.separator = paths::kSeparator;
  LaunchTrace trace{state_.headtext, state_.tagpos, state_.tagend};
  bool failed = false;
  try {
    const QString path = descriptionPath(state_.plugroot, plg->currentText(), paths::kSeparator);
    Launch launch = readLaunch(*files_, path, inputs, trace);
    starter_->start(launch.command.program, launch.command.arguments);
  } catch (const RuntimeFailure&) {
    failed = true;
  }
  state_.headtext = trace.headtext;
  state_.tagpos = trace.tagpos;
  state_.tagend = trace.tagend;
  if (failed) {
    window_->showMessage(tr("エラーが発生しました。プラグインに間違いが無いか確かめてください。"),
                         u"Tesselon+"_s);
  }
}

}  // namespace tesselon
