// Tests of "分割する" in the window on the offscreen platform: the messages, the bar, the
// output location and the files, with the recording window services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "app/form1.h"
#include "app/services/settings.h"
#include "tests/support/fault_file_services.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using Message = std::pair<QString, QString>;  // text, title

const Message kDone{u"完了しました。"_s, u"完了"_s};
const Message kNoNeed{u"ファイルを分割する必要はありません。"_s, u"警告"_s};

std::map<QString, QByteArray> snapshot(const QString& folder) {
  std::map<QString, QByteArray> all;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = it.next();
    all[path] = it.fileInfo().isDir() ? QByteArray("folder") : readFile(path);
  }
  return all;
}

class Form1SplitTest : public ::testing::Test {
 protected:
  explicit Form1SplitTest(std::unique_ptr<FileServices> files = nullptr) {
    auto recording = std::make_unique<RecordingWindowServices>();
    window = recording.get();
    form = std::make_unique<Form1>(std::move(recording), std::move(files));
    // Each change of the bar, with the number of boxes shown by then.
    QObject::connect(form->bar, &QProgressBar::valueChanged, [this](int value) {
      barChanges.emplace_back(value, window->messages.size());
    });
  }

  // Selects `path` by dropping it on the file list, with the output location as start-up sets
  // it.
  void select(const QString& path) {
    form->File1_OLEDragDrop({path});
    form->area->setText(temp.path() + u"/"_s);
  }

  std::vector<Message> messages() const {
    std::vector<Message> all;
    for (const auto& m : window->messages) all.emplace_back(m.text, m.title);
    return all;
  }

  TempFolder temp;
  RecordingWindowServices* window;
  std::unique_ptr<Form1> form;
  std::vector<std::pair<int, size_t>> barChanges;
};

TEST_F(Form1SplitTest, SplitsTheWorkedExampleAndStepsTheBarOncePerFullPiece) {
  const QByteArray source = patternBytes(450000);
  select(temp.write(u"movie.avi"_s, source));
  form->Command1->click();

  EXPECT_EQ(messages(), std::vector<Message>{kDone});
  EXPECT_FALSE(window->messages[0].pointerWasBusy);
  EXPECT_EQ(window->busyCount, 1);
  EXPECT_FALSE(window->busy);
  EXPECT_FALSE(form->state().busy);
  // Two steps while the split runs, full before the box; back to 0 once it is closed.
  EXPECT_EQ(barChanges, (std::vector<std::pair<int, size_t>>{{1, 0}, {2, 0}, {0, 1}}));
  EXPECT_EQ(form->bar->maximum(), 2);
  EXPECT_GE(window->repaints, 1);
  EXPECT_LE(window->repaints, 2);

  EXPECT_EQ(form->area->text(), temp.path());  // the final separator trimmed
  EXPECT_EQ(form->state().filelen, 450000);
  EXPECT_EQ(form->state().pieces, 2);
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.sha256"_s}));
  const QByteArray first = readFile(temp.file(u"tesselon/file_0001.tsl"_s));
  EXPECT_EQ(first, "TSB0013file_0002.tsl" + source.left(200000));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_s)).size(), 200020);
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0003.tsl"_s)),
            "TSE0009movie.avi" + source.mid(400000));
  EXPECT_EQ(form->windowTitle(), temp.file(u"movie.avi"_s)) << "the caption shows the selection";
}

// The recovery data follows the settings file, written by hand as a user would: an amount gives
// the recovery files beside the pieces, none gives none, and a value that cannot be read stops
// the split with a box that names it, creating nothing.
TEST_F(Form1SplitTest, RecoveryFilesFollowTheSettingsFile) {
  struct Case {
    const char* line;  // the settings file's [split] section, as typed
    bool splits;
    QStringList recoveryFiles;
  };
  const Case cases[] = {
      {"", true, {}},
      {"recovery=", true, {}},
      {"recovery=2",
       true,
       {u"movie.avi.par2"_s, u"movie.avi.vol0+1.par2"_s, u"movie.avi.vol1+1.par2"_s}},
      {"recovery=40%",
       true,
       {u"movie.avi.par2"_s, u"movie.avi.vol0+1.par2"_s, u"movie.avi.vol1+1.par2"_s}},
      {"recovery=abc", false, {}},
      {"recovery=0", false, {}},
      {"recovery=101%", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempFolder here;
    const QString file = settings::fileName();
    QFile::remove(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("[split]\n");
      f.write(c.line);
      f.write("\n");
    }
    window->messages.clear();
    form->File1_OLEDragDrop({here.write(u"movie.avi"_s, patternBytes(450000, 4))});
    form->area->setText(here.path() + u"/"_s);
    form->Command1->click();
    const QString folder = here.file(u"tesselon"_s);
    ASSERT_EQ(window->messages.size(), 1u);
    if (!c.splits) {
      EXPECT_EQ(window->messages[0].title, u"エラー"_s);
      EXPECT_TRUE(window->messages[0].text.contains(u"recovery"_s))
          << window->messages[0].text.toStdString();
      EXPECT_FALSE(QFile::exists(folder));
      continue;
    }
    EXPECT_EQ(messages(), std::vector<Message>{kDone});
    EXPECT_EQ(QDir(folder).entryList({u"*.par2"_s}, QDir::Files), c.recoveryFiles);
    if (!c.recoveryFiles.isEmpty() && par2Installed()) {
      QByteArray out;
      EXPECT_EQ(runPar2(folder, {u"verify"_s, u"movie.avi.par2"_s}, &out), 0)
          << out.toStdString();
    }
  }
  QFile::remove(settings::fileName());
}

TEST_F(Form1SplitTest, TheControlsChooseSizeAndNames) {
  const QByteArray source = patternBytes(3000, 3);
  select(temp.write(u"data.bin"_s, source));
  form->size->setText(u"1.44"_s);
  form->FN->setText(u"p"_s);
  form->FNC->setText(u".x"_s);
  form->Command1->click();
  EXPECT_EQ(messages(), std::vector<Message>{kDone});
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
            QStringList({u"data.bin.sha256"_s, u"p0001.x"_s, u"p0002.x"_s, u"p0003.x"_s}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/p0001.x"_s)), "TSB0007p0002.x" + source.left(1440));
  EXPECT_EQ(readFile(temp.file(u"tesselon/p0003.x"_s)), "TSE0008data.bin" + source.mid(2880));
}

// A name that the join would refuse is refused before anything is written, with its reason.
TEST_F(Form1SplitTest, ANameTheJoinWouldRefuseIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    QString source;
    QString prefix;
    QString extension;
    QString mentions;
  };
  const Case cases[] = {
      {"a backslash in the source's name", u"AC\\DC - Back In Black.mp3"_s, u"file_"_s, u".tsl"_s,
       u"区切り"_s},
      {"a line break in the source's name", u"two\nlines.bin"_s, u"file_"_s, u".tsl"_s,
       u"two<U+000A>lines.bin"_s},
      {"a tab in the prefix", u"movie.avi"_s, u"a\tb"_s, u".tsl"_s, u"U+0009"_s},
      {"a drive in the prefix", u"movie.avi"_s, u"C:"_s, u".tsl"_s, u"ドライブ"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    window->messages.clear();
    form->File1_OLEDragDrop({folder.write(c.source, patternBytes(450000))});
    form->area->setText(folder.path());
    form->FN->setText(c.prefix);
    form->FNC->setText(c.extension);
    const auto before = snapshot(folder.path());
    form->Command1->click();
    ASSERT_EQ(window->messages.size(), 1u);
    EXPECT_EQ(window->messages[0].title, u"エラー"_s);
    EXPECT_TRUE(window->messages[0].text.startsWith(u"分割できませんでした。"_s));
    EXPECT_TRUE(window->messages[0].text.contains(c.mentions))
        << window->messages[0].text.toStdString();
    EXPECT_EQ(snapshot(folder.path()), before) << "nothing written";
  }
}

TEST_F(Form1SplitTest, AFileShorterThanAPieceWarnsThenCompletesAndCreatesNothing) {
  // A split first, so that the bar's maximum has something to keep.
  select(temp.write(u"movie.avi"_s, patternBytes(450000)));
  form->Command1->click();
  window->messages.clear();
  barChanges.clear();
  QFile::remove(temp.file(u"movie.avi"_s));

  select(temp.write(u"small.bin"_s, patternBytes(150000)));
  const auto before = snapshot(temp.path());
  form->Command1->click();
  EXPECT_EQ(messages(), (std::vector<Message>{kNoNeed, kDone}));
  EXPECT_TRUE(window->messages[0].pointerWasBusy);  // shown from inside the run
  EXPECT_FALSE(window->messages[1].pointerWasBusy);
  EXPECT_EQ(form->area->text(), temp.path() + u"/"_s);  // not trimmed
  EXPECT_TRUE(barChanges.empty());
  EXPECT_EQ(form->bar->value(), 0);
  EXPECT_EQ(form->bar->maximum(), 2);
  EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(Form1SplitTest, AnEmptyFileWarnsToo) {
  select(temp.write(u"empty.bin"_s, {}));
  form->Command1->click();
  EXPECT_EQ(messages(), (std::vector<Message>{kNoNeed, kDone}));
  EXPECT_FALSE(QFile::exists(temp.file(u"tesselon"_s)));
}

// A FIFO reads as an empty file: the window refuses it instead of calling it too short.
TEST_F(Form1SplitTest, AFifoIsRefusedNotFoundTooShort) {
  const QString fifo = temp.file(u"pipe"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  select(fifo);
  form->Command1->click();
  ASSERT_EQ(window->messages.size(), 1u);
  EXPECT_EQ(window->messages[0].title, u"エラー"_s);
  EXPECT_TRUE(window->messages[0].text.contains(u"通常のファイルではない"_s))
      << window->messages[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(temp.file(u"tesselon"_s)));
}

// A choice that the split refuses: the message must name the trouble.
struct RefusedCase {
  const char* what;
  std::function<void(Form1&, const TempFolder&)> change;
  QString mentions;      // a text that the message contains
  bool selected = true;  // movie.avi is selected before the change
};

class Form1RefusalTest : public Form1SplitTest,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Form1RefusalTest, ShowsAnErrorAndNoCompletion) {
  const QString movie = temp.write(u"movie.avi"_s, patternBytes(450000));
  if (GetParam().selected) select(movie);
  temp.write(u"tesselon/file_0001.tsl"_s, "stale");
  GetParam().change(*form, temp);
  const auto before = snapshot(temp.path());
  form->Command1->click();

  ASSERT_EQ(window->messages.size(), 1u) << GetParam().what;
  const auto& m = window->messages[0];
  EXPECT_EQ(m.title, u"エラー"_s);
  EXPECT_TRUE(m.text.contains(GetParam().mentions)) << m.text.toStdString();
  EXPECT_FALSE(m.text.contains(u"完了しました。"_s));
  EXPECT_FALSE(m.pointerWasBusy);
  EXPECT_FALSE(form->state().busy);
  EXPECT_FALSE(window->busy);
  EXPECT_EQ(form->bar->value(), 0);
  EXPECT_EQ(snapshot(temp.path()), before) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Form1RefusalTest,
    ::testing::Values(
        RefusedCase{"size 0", [](Form1& f, const TempFolder&) { f.size->setText(u"0"_s); },
                    u"分割ファイルサイズ「0」"_s},
        RefusedCase{"negative size",
                    [](Form1& f, const TempFolder&) { f.size->setText(u"-200"_s); }, u"「-200」"_s},
        RefusedCase{"size not a number",
                    [](Form1& f, const TempFolder&) { f.size->setText(u"abc"_s); }, u"「abc」"_s},
        RefusedCase{"empty size", [](Form1& f, const TempFolder&) { f.size->setText(QString()); },
                    u"分割ファイルサイズ"_s},
        RefusedCase{"size too large",
                    [](Form1& f, const TempFolder&) { f.size->setText(u"1e16"_s); },
                    u"大きすぎます"_s},
        RefusedCase{"no file selected",
                    [](Form1& f, const TempFolder& t) { f.area->setText(t.path() + u"/"_s); },
                    u"選ばれていません"_s, false},
        RefusedCase{"missing source",
                    [](Form1& f, const TempFolder& t) {
                      f.File1_OLEDragDrop({t.file(u"gone.avi"_s)});
                      f.area->setText(t.path() + u"/"_s);
                    },
                    u"gone.avi"_s},
        RefusedCase{"unwritable output location",
                    [](Form1& f, const TempFolder&) { f.area->setText(u"/proc/"_s); },
                    u"/proc/tesselon"_s},
        RefusedCase{"source under a piece name",
                    [](Form1& f, const TempFolder& t) {
                      f.File1_OLEDragDrop(
                          {t.write(u"tesselon/file_0002.tsl"_s, patternBytes(450000))});
                      f.area->setText(t.path() + u"/"_s);
                    },
                    u"file_0002.tsl"_s}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// The window with file services that fail the second copy, as a full disk would.
class Form1FailingDiskTest : public Form1SplitTest {
 protected:
  Form1FailingDiskTest() : Form1SplitTest(failingFiles()) {}
  static std::unique_ptr<FileServices> failingFiles() {
    auto files = std::make_unique<FaultFileServices>();
    // A split reads only in its copies: the second read is the second copy. The copies run one
    // after the other, so that the second to run is the second piece's (side by side, on a busy
    // machine, the end piece's copy could run second and let the bar fill).
    files->setConcurrentCopies(1);
    files->fail({.kind = FileOp::kRead, .nth = 2, .reason = u"injected failure"_s});
    return files;
  }
};

TEST_F(Form1FailingDiskTest, AFailedWriteIsReportedAndNothingIsLeft) {
  const QByteArray source = patternBytes(450000);
  select(temp.write(u"movie.avi"_s, source));
  temp.write(u"tesselon/file_0002.tsl"_s, "stale");
  const auto before = snapshot(temp.path());
  form->Command1->click();
  ASSERT_EQ(window->messages.size(), 1u);
  EXPECT_EQ(window->messages[0].title, u"エラー"_s);
  EXPECT_TRUE(window->messages[0].text.contains(u"injected failure"_s));
  // Pieces are copied side by side, so whether the first piece had stepped the bar depends on
  // which copy failed; the bar is never full, and it is back at 0 after the message.
  for (auto [value, shown] : barChanges) {
    EXPECT_LT(value, 2);
    if (value > 0) {
      EXPECT_EQ(shown, 0u);
    }
  }
  EXPECT_EQ(form->bar->value(), 0);
  EXPECT_EQ(snapshot(temp.path()), before);

  // The next press (the fault is spent) goes through.
  window->messages.clear();
  form->Command1->click();
  EXPECT_EQ(messages(), std::vector<Message>{kDone});
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_s)).size(), 200020);
}

TEST_F(Form1SplitTest, AClickInTheFileListSelectsTheFileToSplit) {
  const QByteArray source = patternBytes(250000, 4);
  temp.write(u"b.bin"_s, source);
  temp.write(u"a.txt"_s, "other");
  form->File1->setPath(temp.path());
  form->area->setText(temp.path());
  QList<QListWidgetItem*> items = form->File1->findItems(u"b.bin"_s, Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  form->File1->setCurrentItem(items[0]);
  QCoreApplication::processEvents();  // the list reports the choice from the event loop
  EXPECT_EQ(form->state().srcfile, temp.file(u"b.bin"_s));
  EXPECT_EQ(form->state().srcbase, u"b.bin"_s);

  form->Command1->click();
  EXPECT_EQ(messages(), std::vector<Message>{kDone});
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_s)), "TSE0005b.bin" + source.mid(200000));
}

TEST_F(Form1SplitTest, ANameTooLongForTheScanIsReportedAndKeptWhole) {
  // 255 characters after the last separator are beyond the backward scan: basefilename says
  // so and keeps the last 255 characters, which here are the whole name.
  const QString name = QString(251, u'n') + u".bin"_s;
  const QByteArray source = patternBytes(250000, 6);
  temp.write(name, source);
  form->File1->setPath(temp.path());
  form->area->setText(temp.path());
  QList<QListWidgetItem*> items = form->File1->findItems(name, Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  form->File1->setCurrentItem(items[0]);
  QCoreApplication::processEvents();  // the list reports the choice from the event loop
  const Message failed{u"エラーが発生しました。処理を中止します。"_s, u"Error"_s};
  EXPECT_EQ(messages(), std::vector<Message>{failed});
  EXPECT_EQ(form->state().srcbase, name);

  // The split goes on with that name in the end piece.
  window->messages.clear();
  form->Command1->click();
  EXPECT_EQ(messages(), std::vector<Message>{kDone});
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0002.tsl"_s)),
            "TSE0255" + name.toLatin1() + source.mid(200000));
  // "NAME.sha256" would be longer than a file name can be: the checksum file gets the name cut
  // to fit, rather than none.
  EXPECT_EQ(
      listFolder(temp.file(u"tesselon"_s)),
      QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, QString(248, u'n') + u".sha256"_s}));
}

// A second split in the window, of the same file at a larger size and then of another file
// into the same folder, asks nothing (the window's split replaces what stands under the names,
// as ever) and leaves one set whole each time: nothing of the earlier set stays beside it.
TEST_F(Form1SplitTest, ASecondSplitReplacesTheEarlierSetWhole) {
  const QByteArray movie = patternBytes(2500, 7), other = patternBytes(1800, 8);
  select(temp.write(u"movie.avi"_s, movie));
  form->size->setText(u"0.2"_s);
  form->Command1->click();
  ASSERT_EQ(listFolder(temp.file(u"tesselon"_s)).size(), 14);  // 12 full pieces, end, sums
  form->size->setText(u"1"_s);
  form->Command1->click();
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.sha256"_s}));
  select(temp.write(u"other.bin"_s, other));
  form->size->setText(u"0.5"_s);
  form->Command1->click();
  EXPECT_EQ(messages(), (std::vector<Message>{kDone, kDone, kDone}));
  EXPECT_EQ(listFolder(temp.file(u"tesselon"_s)),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"file_0004.tsl"_s, u"other.bin.sha256"_s}));
  EXPECT_EQ(readFile(temp.file(u"tesselon/file_0004.tsl"_s)), "TSE0009other.bin" + other.mid(1500));
}

}  // namespace
