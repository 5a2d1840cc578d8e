// Form1's plugins through its handlers: the catalogue fill, the tool tip and the launch of a real
// plugin program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

#include "app/form1.h"
#include "app/services/settings.h"
#include "plugins/catalogue.h"
#include "tests/support/argument_recorder.h"
#include "tests/support/recording_process_starter.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

// Compared with what Command2_Click passes through tr, so the two texts have to stay identical;
// with no translator installed, tr returns its source text unchanged.
const QString kFailure = u"エラーが発生しました。プラグインに間違いが無いか確かめてください。"_s;

// The worked example's description, with a POSIX program path.
const QByteArray kPackTsp =
    "<tooltiptext:Packs the selected file, then checks the archive>\r\n"
    "<path:tools/packer.sh>\r\n"
    "<option:-m %c>\r\n"
    "<option:-o %d%n.pak>\r\n"
    "\"<option:-x a,b>\"\r\n"
    "<option:%f>\r\n";

// Drives a real Form1 against two temporary folders, with the window services replaced by a
// recorder. A test writes its descriptions under root first and then calls startWithRoot, because
// the list is filled once from what the folder holds at that moment. Without recordStarts, a
// launch goes through the system's process starter and runs a real program.
class Form1PluginsTest : public testing::Test {
 protected:
  Form1PluginsTest() {
    auto services = std::make_unique<RecordingWindowServices>();
    // Taken before the move: the form owns the services from then on, and this pointer only looks
    // at them, so it must not be used after the form has gone.
    window = services.get();
    form = std::make_unique<Form1>(std::move(services));
  }

  // The end of start-up: the plugin root stored as `setting`, then the catalogue fill.
  void startWithRoot(const QString& setting) {
    // The setting has to be stored first, since plugin() reads it during the fill.
    settings::setPluginRoot(setting);
    form->plugin();
  }

  // A start with the plugin root `root` and the description `name` in its plugin folder.
  void startWithDescription(const QString& name, const QByteArray& description) {
    root.write(u"plugin/"_s + name, description);
    startWithRoot(root.path());
  }

  // What a user's pick of `entry` in the list does.
  void pick(const QString& entry) {
    // A failed assertion here ends only this helper, not the test that called it.
    int index = form->plg->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    form->plg->setCurrentIndex(index);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is sent by
    // hand to get the tool tip read.
    emit form->plg->activated(index);
  }

  // Selects the file `path` as a click in the file list and the caption leave it.
  void select(const QString& path) {
    QFileInfo info(path);
    // The list must show the folder before its item can be found by name.
    form->File1->setPath(info.path());
    auto items = form->File1->findItems(info.fileName(), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << path.toStdString();
    form->File1->setCurrentItem(items.first());
    // The launch takes the full path (%f) from the caption and the bare name (%n) from File1, so
    // both have to be set for a consistent selection.
    form->setWindowTitle(path);
  }

  QStringList entries() const {
    QStringList all;
    for (int i = 0; i < form->plg->count(); ++i) all.append(form->plg->itemText(i));
    return all;
  }

  // Call this before the first launch: Command2_Click makes the system starter only when none is
  // set. The form owns the recorder, so the returned pointer is good only while the form keeps it.
  RecordingProcessStarter* recordStarts() {
    auto starter = std::make_unique<RecordingProcessStarter>();
    RecordingProcessStarter* recording = starter.get();
    form->setProcessStarter(std::move(starter));
    return recording;
  }

  TempFolder root;
  TempFolder data;
  RecordingWindowServices* window = nullptr;
  std::unique_ptr<Form1> form;
};

namespace {

// The catalogue of the plugin root `plugroot`, as the window's list holds it.
QStringList listed(FileServices& files, const QString& plugroot) {
  QStringList names;
  // Keeps the order in which the listing delivers the names, so a test can compare the order
  // without assuming one.
  for (const std::string& name : catalogueEntries(files, plugroot.toStdString(), '/')) {
    names.append(QString::fromStdString(name));
  }
  return names;
}

// Of the five things put in the plugin folder only a.tsp and b.tsp may appear: another extension,
// a hidden file and a folder named like a description are left out. With the earlier item that
// makes three entries.
TEST_F(Form1PluginsTest, CatalogueFillAppendsEntriesAndKeepsTheBoxText) {
  root.write(u"plugin/b.tsp"_s, "<path:b>");
  root.write(u"plugin/a.tsp"_s, "<path:a>");
  root.write(u"plugin/c.txt"_s, "");
  root.write(u"plugin/.hidden.tsp"_s, "");
  QDir().mkpath(root.file(u"plugin/x.tsp"_s));
  form->plg->addItem(u"earlier"_s);
  // Set after addItem, because the first item added to an empty editable box can become current
  // and replace the text.
  form->plg->setEditText(u"Plugin"_s);

  startWithRoot(root.path());

  EXPECT_EQ(form->state().plugroot, root.path() + u"/"_s);
  QStringList got = entries();
  ASSERT_EQ(got.size(), 3);
  EXPECT_EQ(got.first(), u"earlier"_s);
  auto files = makeSystemFileServices();
  EXPECT_EQ(got.mid(1), listed(*files, form->state().plugroot));
  // Sorted for a fixed comparison, as the folder's own listing order differs between systems.
  QStringList sorted = got.mid(1);
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{u"a.tsp"_s, u"b.tsp"_s}));
  EXPECT_EQ(form->plg->currentText(), u"Plugin"_s);
  EXPECT_TRUE(window->messages.empty());
}

// The list starts empty here, the case in which adding items would make the first one current;
// plugin() has to put back both the index and the text.
TEST_F(Form1PluginsTest, CatalogueFillOnAFreshWindowKeepsPluginShown) {
  startWithDescription(u"pack.tsp"_s, kPackTsp);
  EXPECT_EQ(entries(), QStringList{u"pack.tsp"_s});
  EXPECT_EQ(form->plg->currentText(), u"Plugin"_s);
}

TEST_F(Form1PluginsTest, RootWithAFinalSeparatorIsKept) {
  root.write(u"plugin/a.tsp"_s, "");
  startWithRoot(root.path() + u"/"_s);
  EXPECT_EQ(form->state().plugroot, root.path() + u"/"_s);
  EXPECT_EQ(entries(), QStringList{u"a.tsp"_s});
}

TEST_F(Form1PluginsTest, MissingPluginFolderGivesNoPlugin) {
  startWithRoot(root.path());
  EXPECT_EQ(entries(), QStringList{u"No Plugin"_s});
  EXPECT_EQ(form->plg->currentText(), u"Plugin"_s);
}

// An empty setting makes the fill read /plugin on the machine that runs the test, so the expected
// list is taken from there, and the literal one is checked only if that folder is absent.
TEST_F(Form1PluginsTest, NoSettingMeansTheRootFolder) {
  startWithRoot(QString());
  EXPECT_EQ(form->state().plugroot, u"/"_s);
  auto files = makeSystemFileServices();
  EXPECT_EQ(entries(), listed(*files, u"/"_s));
  if (!QDir(u"/plugin"_s).exists()) {
    EXPECT_EQ(entries(), QStringList{u"No Plugin"_s});
  }
}

TEST_F(Form1PluginsTest, PickingAnEntryShowsItsDescription) {
  startWithDescription(u"pack.tsp"_s, kPackTsp);
  pick(u"pack.tsp"_s);
  EXPECT_EQ(form->plg->toolTip(), u"Packs the selected file, then checks the archive"_s);
  EXPECT_EQ(form->state().tagpos, 1);
  // Positions count from 1: the 13 characters of "<tooltiptext:" and the 48 of the text put the
  // closing ">" at 62.
  EXPECT_EQ(form->state().tagend, 62);
  EXPECT_TRUE(window->messages.empty());
}

TEST_F(Form1PluginsTest, ArrowKeysPickEntriesToo) {
  // A single entry, so that the first Down reaches it whatever the listing order.
  root.write(u"plugin/only.tsp"_s, "<tooltiptext:picked with a key>");
  startWithRoot(root.path());
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(form->plg, &down);
  EXPECT_EQ(form->plg->currentText(), u"only.tsp"_s);
  EXPECT_EQ(form->plg->toolTip(), u"picked with a key"_s);
}

TEST_F(Form1PluginsTest, ToolTipEdgeCases) {
  root.write(u"plugin/plain.tsp"_s, "<path:x>");
  root.write(u"plugin/open.tsp"_s, "<tooltiptext:never closed");
  root.write(u"plugin/jp.tsp"_s, u"<tooltiptext:動画を,\r\n圧縮します>"_s.toUtf8());
  startWithRoot(root.path());

  pick(u"open.tsp"_s);  // no ">": the tool tip keeps its text, empty at the first pick
  EXPECT_EQ(form->plg->toolTip(), QString());
  pick(u"jp.tsp"_s);
  EXPECT_EQ(form->plg->toolTip(), u"動画を,\r\n圧縮します"_s);
  pick(u"open.tsp"_s);
  EXPECT_EQ(form->plg->toolTip(), u"動画を,\r\n圧縮します"_s);
  EXPECT_EQ(form->state().tagpos, 1);
  // The opening tag was found, so tagend is overwritten too, with 0 for the missing ">".
  EXPECT_EQ(form->state().tagend, 0);
  pick(u"plain.tsp"_s);  // no tag: the entry's own name
  EXPECT_EQ(form->plg->toolTip(), u"plain.tsp"_s);
  EXPECT_EQ(form->state().tagpos, 0);

  // An entry whose file has gone.
  QFile::remove(root.file(u"plugin/jp.tsp"_s));
  // The list still holds the entry; its unreadable file counts as empty text, which has no tag, so
  // the entry's name is shown.
  pick(u"jp.tsp"_s);
  EXPECT_EQ(form->plg->toolTip(), u"jp.tsp"_s);
  EXPECT_TRUE(window->messages.empty());
  EXPECT_EQ(form->fileServices().freeNumber(), 1) << "a description was left open";
}

// "No Plugin" is an ordinary entry to plg_Click, which looks for a description of that name; the
// lookup must not leave a file behind.
TEST_F(Form1PluginsTest, PickingNoPluginCreatesNothing) {
  startWithRoot(root.path());
  pick(u"No Plugin"_s);
  EXPECT_EQ(form->plg->toolTip(), u"No Plugin"_s);
  EXPECT_EQ(listFolder(root.path()), QStringList());
  EXPECT_TRUE(window->messages.empty());
}

TEST_F(Form1PluginsTest, WorkedExampleStartsTheRealPlugin) {
  ArgumentRecorder packer(root.file(u"tools/packer.sh"_s));
  startWithDescription(u"pack.tsp"_s, kPackTsp);
  QString movie = data.write(u"movie.avi"_s, "data");
  select(movie);
  form->area->setText(data.path());
  form->cbox->setText(u"fast"_s);
  pick(u"pack.tsp"_s);

  form->Command2->click();

  EXPECT_TRUE(window->messages.empty());
  // The launch does not wait for the plugin, so the test has to wait for the arguments to arrive.
  std::optional<QStringList> got = packer.waitForArguments();
  ASSERT_TRUE(got) << "the plugin did not run";
  // The options split at their own spaces, so "-o %d%n.pak" gives two arguments; %d gets the
  // separator that the area text lacks, and the quoted option keeps its comma.
  EXPECT_EQ(*got, (QStringList{u"-m"_s, u"fast"_s, u"-o"_s, data.file(u"movie.avi.pak"_s), u"-x"_s,
                               u"a,b"_s, movie}));
  EXPECT_EQ(form->state().headtext, u"<option:%f>"_s);
  EXPECT_EQ(form->state().tagpos, 1);
  // The launch replaces the positions left by the pick: the last line read, "<option:%f>", is 11
  // characters long.
  EXPECT_EQ(form->state().tagend, 11);
  EXPECT_EQ(form->fileServices().freeNumber(), 1) << "the description was left open";
}

TEST_F(Form1PluginsTest, EveryPressStartsAFreshLaunch) {
  startWithDescription(u"pack.tsp"_s, kPackTsp);
  RecordingProcessStarter* starts = recordStarts();
  select(data.write(u"movie.avi"_s, ""));
  form->area->setText(data.path() + u"/"_s);
  pick(u"pack.tsp"_s);
  form->Command2_Click();
  form->Command2_Click();
  ASSERT_EQ(starts->starts.size(), 2);
  // The first launch leaves its trace in the form's state and passes it to the second; the result
  // must not depend on it.
  EXPECT_EQ(starts->starts[0], starts->starts[1]);
  EXPECT_EQ(starts->starts[0].program, root.file(u"tools/packer.sh"_s));
  // cbox still holds "%c": the option keeps it.
  EXPECT_EQ(starts->starts[0].arguments.mid(0, 2), (QStringList{u"-m"_s, u"%c"_s}));
}

TEST_F(Form1PluginsTest, BeforeAnySelectionPercentFIsTheCaption) {
  startWithDescription(u"show.tsp"_s, "<fullpath:/bin/true>\r\n<option:%f>\r\n<option:[%n]>");
  RecordingProcessStarter* starts = recordStarts();
  pick(u"show.tsp"_s);
  form->Command2_Click();
  ASSERT_EQ(starts->starts.size(), 1);
  // With no file selected %n is empty, and the brackets around it make that visible as "[]".
  EXPECT_EQ(starts->starts[0].arguments, (QStringList{u"Tesselon＋"_s, u"[]"_s}));
}

// Only spaces written in the description separate arguments; those coming from a file or folder
// name do not. Each name therefore yields exactly five arguments, with quotes, backslashes and
// shell characters unchanged.
TEST_F(Form1PluginsTest, HostileFileNamesReachThePluginAsOneArgumentEach) {
  ArgumentRecorder recorder(root.file(u"tools/rec.sh"_s));
  startWithDescription(u"rec.tsp"_s,
                       "<path:tools/rec.sh>\r\n<option:%f>\r\n<option:%n>\r\n"
                       "<option:-o %d%n.out>\r\n<option:\"%n\">");
  const QString folder = u"out \"dir\" $(x); `y`"_s;
  QDir().mkpath(data.file(folder));
  form->area->setText(data.file(folder));
  pick(u"rec.tsp"_s);
  const QStringList names = {
      u"my movie.avi"_s,
      u"my \"best\" movie.avi"_s,
      u"$(touch pwned).avi"_s,
      u"a;b && touch c.avi"_s,
      u"-rf"_s,
      u"back\\slash\\"_s,
      u"`touch d`.avi"_s,
      u"'quote'.avi"_s,
      u"\"\""_s,
  };
  for (const QString& name : names) {
    QString path = data.write(name, "x");
    select(path);
    form->Command2->click();
    std::optional<QStringList> got = recorder.waitForArguments();
    ASSERT_TRUE(got) << "the plugin did not run for " << name.toStdString();
    EXPECT_EQ(*got, (QStringList{path, name, u"-o"_s, data.file(folder) + u"/"_s + name + u".out"_s,
                                 name}))
        << name.toStdString();
    // Clears the recorded arguments, so that the next wait cannot be satisfied by this run's.
    recorder.forget();
  }
  EXPECT_TRUE(window->messages.empty());
  // These are the files that the touch commands inside the names refer to; they are looked for in
  // the working folder and in the data folder.
  for (const QString& made : {u"pwned"_s, u"c.avi"_s, u"d"_s}) {
    EXPECT_FALSE(QFile::exists(made)) << made.toStdString();
    EXPECT_FALSE(QFile::exists(data.file(made))) << made.toStdString();
  }
}

struct FailureCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* entry;       // what plg shows when "実行" is pressed
  QByteArray description;  // of "case.tsp"
};

class Form1LaunchFailure : public Form1PluginsTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(Form1LaunchFailure, ShowsTheMessageAndStartsNothing) {
  const FailureCase& c = GetParam();
  startWithDescription(u"case.tsp"_s, c.description);
  RecordingProcessStarter* starts = recordStarts();
  // Typed text need not be in the list, and setting it emits no activated, so the launch is the
  // first to read the description.
  form->plg->setEditText(QString::fromUtf8(c.entry));
  form->Command2_Click();
  ASSERT_EQ(window->messages.size(), 1u);
  EXPECT_EQ(window->messages[0].text, kFailure);
  EXPECT_EQ(window->messages[0].title, u"Tesselon+"_s);
  EXPECT_TRUE(starts->starts.empty());
  EXPECT_EQ(form->fileServices().freeNumber(), 1) << "the description was left open";
}

// The first four cases have a usable description in case.tsp and fail because the entry does not
// name it; the last four name it and fail on its content.
INSTANTIATE_TEST_SUITE_P(
    Table, Form1LaunchFailure,
    testing::Values(FailureCase{"PluginStillShown", "Plugin", "<fullpath:/bin/true>"},
                    FailureCase{"NoPluginShown", "No Plugin", "<fullpath:/bin/true>"},
                    FailureCase{"TypedNameOfNoFile", "typed.tsp", "<fullpath:/bin/true>"},
                    FailureCase{"EmptyEntryNamesTheFolder", "", "<fullpath:/bin/true>"},
                    FailureCase{"EmptyDescription", "case.tsp", ""},
                    FailureCase{"NoProgram", "case.tsp", "<option:-a>\r\n<option:%f>\r\n"},
                    FailureCase{"UnquotedComma", "case.tsp",
                                "<fullpath:/bin/true>\r\n<option:-x a,b>\r\n"},
                    FailureCase{"ProgramTagWithoutClose", "case.tsp", "<path:tools/x.sh\r\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The real starter is kept here, since these cases depend on what the system makes of the program
// path: a file that is absent, a <path:> with nothing after it, and a description that names
// itself.
TEST_F(Form1PluginsTest, ProgramsThatCannotBeStartedShowTheMessage) {
  root.write(u"plugin/missing.tsp"_s, "<path:tools/none.sh>\r\n<option:%f>");
  root.write(u"plugin/root.tsp"_s, "<path:>\r\n<option:%f>");
  root.write(u"plugin/text.tsp"_s, "<path:plugin/text.tsp>");
  startWithRoot(root.path());
  for (const QString& entry : {u"missing.tsp"_s, u"root.tsp"_s, u"text.tsp"_s}) {
    // Cleared for each entry, so that the count of one belongs to this launch alone.
    window->messages.clear();
    pick(entry);
    form->Command2_Click();
    ASSERT_EQ(window->messages.size(), 1u) << entry.toStdString();
    EXPECT_EQ(window->messages[0].text, kFailure);
    EXPECT_EQ(window->messages[0].title, u"Tesselon+"_s);
  }
}

}  // namespace
