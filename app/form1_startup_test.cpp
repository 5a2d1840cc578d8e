// Tests of start-up: the argument, the stored plugin root, the hand-over to the joiner, and the
// real program started on a first piece.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <functional>

#include "app/form1.h"
#include "app/services/settings.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_fixture.h"
#include "tests/folder_snapshot.h"
#include "tests/repair_damage.h"
#include "tests/sanitizer.h"
#include "tests/support/fault_file_services.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kStartupFailure = u"不明な引数です。復元先を変えてみる等してみてください。"_s;
const QString kDone = u"完了しました。"_s;

// The completion after a join: its words, the rebuilt file's name and its folder.
QString doneWith(const QString& name, const QString& folder) {
  return kDone + u"\n作成したファイル: "_s + name + u"\nフォルダー: "_s + folder;
}

// Runs the process in `folder` while it lives, as if the program had been started there.
class CurrentFolder {
 public:
  explicit CurrentFolder(const QString& folder) : saved_(QDir::currentPath()) {
    EXPECT_TRUE(QDir::setCurrent(folder));
  }
  ~CurrentFolder() { QDir::setCurrent(saved_); }

 private:
  QString saved_;
};

struct Window {
  explicit Window(std::unique_ptr<FileServices> files = nullptr) {
    auto services = std::make_unique<RecordingWindowServices>();
    shown = services.get();
    form = std::make_unique<Form1>(std::move(services), std::move(files));
  }
  RecordingWindowServices* shown;
  std::unique_ptr<Form1> form;
};

// Splits `bytes` (as `baseName` in `folder`) into a chain in `folder`/tesselon; returns the
// first piece's path.
QString splitInto(const TempFolder& folder, const QByteArray& bytes, const QString& baseName,
                  const QString& sizeText = u"1"_s) {
  return firstPieceOf(splitIntoChain(folder, bytes, baseName, sizeText));
}

TEST(Startup, WithoutArgumentStoresTheCurrentFolderAsThePluginRoot) {
  TempFolder folder;
  struct Case {
    QString current;
    QString area;
  };
  const Case cases[] = {{folder.path(), folder.path() + u"/"_s}, {u"/"_s, u"//"_s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current.toStdString());
    CurrentFolder here(c.current);
    settings::setPluginRoot(u"/somewhere/else"_s);
    Window w;
    EXPECT_TRUE(w.form->Form_Load(QString()));
    EXPECT_EQ(w.form->area->text(), c.area);
    EXPECT_EQ(settings::pluginRoot(), c.current);
    EXPECT_EQ(w.form->state().srcfile, QString());
    EXPECT_EQ(w.form->state().srcdir, QString());
    EXPECT_EQ(w.form->state().srcbase, QString());
    EXPECT_EQ(w.form->windowTitle(), Form1::initialCaption());
    EXPECT_TRUE(w.shown->messages.empty());
    EXPECT_FALSE(w.shown->ended);
  }
}

TEST(Startup, AnOrdinaryFileIsSelectedAndStaysOpen) {
  TempFolder folder;
  const QString path = folder.write(u"my files/movie file.bin"_s, "hello");
  const QString dir = folder.path() + u"/my files/"_s;
  // Quoted as a Windows shell hands it over, and unquoted as the arguments joined by blanks.
  for (const QString& argument : {u"\""_s + path + u"\""_s, path}) {
    SCOPED_TRACE(argument.toStdString());
    settings::setPluginRoot(u"/stored/root"_s);
    Window w;
    EXPECT_TRUE(w.form->Form_Load(argument));
    EXPECT_EQ(w.form->state().srcfile, path);
    EXPECT_EQ(w.form->state().srcdir, dir);
    EXPECT_EQ(w.form->state().srcbase, u"movie file.bin"_s);
    EXPECT_EQ(w.form->state().headtext, u"hel"_s);
    EXPECT_EQ(w.form->area->text(), dir);
    EXPECT_EQ(w.form->windowTitle(), path);
    EXPECT_EQ(w.form->Dir1->path(), folder.path() + u"/my files"_s);
    EXPECT_EQ(w.form->File1->path(), folder.path() + u"/my files"_s);
    EXPECT_EQ(w.form->fileServices().length(w.form->state().infile), 5) << "the file is still open";
    EXPECT_TRUE(w.shown->messages.empty());
    EXPECT_EQ(settings::pluginRoot(), u"/stored/root"_s) << "an argument start keeps the root";
  }
}

TEST(Startup, AnArgumentThatCannotBeUsedShowsTheStartupMessage) {
  TempFolder folder;
  const QString file = folder.write(u"file.bin"_s, "content");
  folder.write(u"x.bin"_s, "content");
  const QString one = folder.write(u"one.bin"_s, "T");
  const QString two = folder.write(u"two.bin"_s, "TS");
  const QString missing = folder.file(u"missing.bin"_s);
  struct Case {
    const char* what;
    QString argument;
    bool nameMessageFirst = false;  // basefilename's own message comes before
  };
  const Case cases[] = {
      {"a single double quotation mark", u"\""_s},
      {"two double quotation marks", u"\"\""_s},
      {"text after the closing quotation mark", u"\""_s + file + u"\" second"_s},
      {"a missing file", missing},
      {"a file of one character", one},
      {"a file of two characters", two},
      {"a folder", folder.path()},
      {"a name without a folder", u"x.bin"_s, true},
  };
  CurrentFolder here(folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    EXPECT_TRUE(w.form->Form_Load(c.argument));
    std::vector<RecordingWindowServices::Message> expected;
    if (c.nameMessageFirst) {
      expected.push_back({u"エラーが発生しました。処理を中止します。"_s, u"Error"_s, false});
    }
    expected.push_back({kStartupFailure, u"エラー"_s, false});
    ASSERT_EQ(w.shown->messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The start-up message is followed by a line that says what failed.
      const QString& text = w.shown->messages[i].text;
      const bool startup = expected[i].text == kStartupFailure;
      EXPECT_EQ(startup ? text.section(u'\n', 0, 0) : text, expected[i].text);
      if (startup) {
        EXPECT_FALSE(text.section(u'\n', 1).isEmpty()) << "the failure is named";
      }
      EXPECT_EQ(w.shown->messages[i].title, expected[i].title);
    }
    EXPECT_EQ(w.form->windowTitle(), Form1::initialCaption());
    EXPECT_FALSE(w.shown->ended);
    EXPECT_EQ(w.form->exitStatus(), 0);
  }
  EXPECT_FALSE(QFile::exists(missing)) << "no file is created";
  EXPECT_EQ(listFolder(folder.path()),
            (QStringList{u"file.bin"_s, u"one.bin"_s, u"two.bin"_s, u"x.bin"_s}));
}

TEST(Startup, AFirstPieceIsJoinedAndTheWindowNeverShows) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(4500, 3);
  const QString first = splitInto(folder, bytes, u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  for (const QString& argument : {first, u"\""_s + first + u"\""_s}) {
    SCOPED_TRACE(argument.toStdString());
    QFile::remove(out + u"movie.avi"_s);
    Window w;
    EXPECT_FALSE(w.form->Form_Load(argument));
    ASSERT_EQ(w.shown->messages.size(), 1u);
    EXPECT_EQ(w.shown->messages[0].text, doneWith(u"movie.avi"_s, out));
    EXPECT_EQ(w.shown->messages[0].title, u"完了"_s);
    EXPECT_FALSE(w.shown->messages[0].pointerWasBusy);
    EXPECT_GE(w.shown->busyCount, 1) << "the hourglass while joining";
    EXPECT_FALSE(w.shown->busy);
    EXPECT_TRUE(w.shown->ended);
    EXPECT_EQ(w.shown->exitCode, 0);
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);
    EXPECT_EQ(w.form->state().srcbase, u"movie.avi"_s);
    EXPECT_EQ(w.form->state().srcfile, out + u"file_0005.tsl"_s) << "the last piece read";
    EXPECT_EQ(w.form->state().srcdir, out);
    EXPECT_EQ(w.form->state().filelen, 500 + 7 + 9) << "the end piece's length";
    EXPECT_EQ(w.form->windowTitle(), Form1::initialCaption());
    EXPECT_FALSE(QFile::exists(out + u"TSLTemp.ede"_s));
  }
}

// A chain whose checksum file was left behind joins, and the completion says that nothing could
// check its data, and which folder held no checksum file.
TEST(Startup, AJoinThatNothingCouldCheckSaysSoInItsCompletion) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(4500, 3);
  const QString first = splitInto(folder, bytes, u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  ASSERT_TRUE(QFile::remove(out + u"movie.avi.sha256"_s));
  Window w;
  EXPECT_FALSE(w.form->Form_Load(first));
  ASSERT_EQ(w.shown->messages.size(), 1u);
  EXPECT_EQ(w.shown->messages[0].text,
            doneWith(u"movie.avi"_s, out) +
                u"\nデータが正しいかどうかを確かめられませんでした。"_s + out +
                u" に、この分割ファイルのチェックサムファイル (*.sha256) も修復用のファイル "
                u"(*.par2) もありません。"_s);
  EXPECT_EQ(w.shown->exitCode, 0);
  EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);
}

TEST(Startup, ABrokenChainEndsWithItsOwnMessageAndNoCompletion) {
  TempFolder folder;
  const QString first = splitInto(folder, patternBytes(4500, 4), u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  struct Case {
    const char* what;
    std::function<void()> breakChain;
    QString message;
  };
  const Case cases[] = {
      {"a missing middle piece", [&] { QFile::remove(out + u"file_0003.tsl"_s); },
       out + u"file_0003.tslが見つかりません。"_s},
      {"a middle piece with a wrong magic",
       [&] {
         QFile f(out + u"file_0003.tsl"_s);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("XYZ0013file_0004.tsl");
       },
       out + u"file_0003.tslが不正です。処理を中止します。"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breakChain();
    Window w;
    EXPECT_FALSE(w.form->Form_Load(first));
    ASSERT_EQ(w.shown->messages.size(), 1u) << "no completion after a failure";
    EXPECT_EQ(w.shown->messages[0].text, c.message);
    EXPECT_EQ(w.shown->messages[0].title, u"Error"_s);
    EXPECT_TRUE(w.shown->ended);
    EXPECT_EQ(w.shown->exitCode, 1);
    EXPECT_FALSE(w.shown->busy);
    EXPECT_FALSE(QFile::exists(out + u"movie.avi"_s));
    for (const QString& name : listFolder(out)) {
      EXPECT_TRUE(name.startsWith(u"file_"_s) || name == u"movie.avi.sha256"_s)
          << "a chain that is not whole writes nothing";
    }
  }
}

// The window started with the first piece of a chain whose pieces are deleted, cut or flipped:
// the lost pieces are rebuilt from the recovery files beside them for this join alone, the
// completion box names them after its own words, and the pieces' folder gains the rebuilt file
// and nothing else. Beyond the recovery data, the failure's message says how much is lost, the
// program ends with status 1, and nothing is written.
class StartupRepair : public ::testing::TestWithParam<PieceDamage> {};

TEST_P(StartupRepair, LostPiecesAreRebuiltOnTheWayAndNamed) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  const PieceDamage& d = GetParam();
  for (const auto& [how, name] : d.harms) {
    if (how == PieceHarm::kDelete && name == u"file_0001.tsl"_s) {
      GTEST_SKIP() << "the window is started with a first piece that is there";
    }
  }
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  harmPieces(folder, d);
  const FolderSnapshot before = takeSnapshot(folder);
  Window w;
  EXPECT_FALSE(w.form->Form_Load(folder + u"/file_0001.tsl"_s));
  ASSERT_EQ(w.shown->messages.size(), 1u);
  const QString text = w.shown->messages[0].text;
  const FolderSnapshot after = takeSnapshot(folder);
  EXPECT_EQ(changedEntries(before, after), QStringList()) << "the pieces are only read";
  QStringList added;
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) added.push_back(path);
  }
  EXPECT_TRUE(w.shown->ended);
  if (d.repairable) {
    QStringList names;
    for (const auto& [how, name] : d.harms) names.push_back(name);
    names.sort();
    EXPECT_EQ(text, doneWith(u"data.bin"_s, folder + u"/"_s) +
                        u"\n修復用のファイルから作り直した分割ファイル: "_s + names.join(u"、"_s));
    EXPECT_EQ(w.shown->messages[0].title, u"完了"_s);
    EXPECT_EQ(w.shown->exitCode, 0);
    EXPECT_EQ(added, QStringList{u"data.bin"_s}) << "no scratch file left";
    EXPECT_EQ(sha256Hex(readFile(folder + u"/data.bin"_s)), sha256Hex(repairSource()));
  } else {
    EXPECT_FALSE(text.contains(kDone)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"3 個のファイル ("_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"修復用のスライスは 2 個しかないため、修復できません。"_s))
        << text.toStdString();
    EXPECT_EQ(w.shown->exitCode, 1);
    EXPECT_EQ(added, QStringList());
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, StartupRepair, ::testing::ValuesIn(pieceDamages()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pieces that the checksum file finds damaged, more than the recovery data covers: the failure
// passes to start-up as before, its message followed by how much is lost.
TEST(StartupRepairBeyond, DamageBeyondTheRecoveryDataIsToldAfterTheFailure) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();  // the set is split by the real program
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  PieceDamage d{"three flipped", {}};
  for (const char* name : {"file_0002.tsl", "file_0003.tsl", "file_0004.tsl"}) {
    d.harms.push_back({PieceHarm::kFlip, QString::fromLatin1(name)});
  }
  harmPieces(folder, d);
  const FolderSnapshot before = takeSnapshot(folder);
  Window w;
  EXPECT_TRUE(w.form->Form_Load(folder + u"/file_0001.tsl"_s));
  ASSERT_EQ(w.shown->messages.size(), 1u);
  const QString text = w.shown->messages[0].text;
  // The reason first, how much is lost after it, and the start-up message last.
  EXPECT_TRUE(text.startsWith(folder + u"/file_0002.tsl: 分割ファイルが壊れています。"_s))
      << text.toStdString();
  EXPECT_TRUE(
      text.endsWith(u"\n3 個のファイル (3 スライス) が失われていて、修復用のスライスは 2 "
                    u"個しかないため、修復できません。\n"_s +
                    kStartupFailure))
      << text.toStdString();
  EXPECT_FALSE(w.shown->ended);
  EXPECT_NE(w.form->exitStatus(), 0);
  EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder), false), QStringList());
}

TEST(Startup, AJoinTheSystemRefusesShowsTheStartupMessageAndOpensTheWindow) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(2500, 5);
  const QString first = splitInto(folder, bytes, u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  folder.write(u"tesselon/movie.avi"_s, "taken");
  folder.write(u"tesselon/movie.aviTSL.bak"_s, "taken too");
  Window w;
  EXPECT_TRUE(w.form->Form_Load(first));
  ASSERT_EQ(w.shown->messages.size(), 1u);
  // What the system refused, in the user's words with the system's, then the start-up message.
  EXPECT_EQ(w.shown->messages[0].text,
            out + u"movie.aviTSL.bak: 同じ名前のファイルまたはフォルダーがすでにあります。 ("_s +
                QString::fromLocal8Bit(std::strerror(EEXIST)) + u")\n"_s + kStartupFailure);
  EXPECT_EQ(w.shown->messages[0].title, u"エラー"_s);
  EXPECT_FALSE(w.shown->ended);
  EXPECT_FALSE(w.shown->busy) << "the pointer is back to normal over the window";
  EXPECT_NE(w.form->exitStatus(), 0) << "a failed join never ends with status 0";
  EXPECT_EQ(listFolder(out),
            QStringList({u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s, u"movie.avi"_s,
                         u"movie.avi.sha256"_s, u"movie.aviTSL.bak"_s}))
      << "a failed join leaves nothing behind";
  EXPECT_EQ(readFile(out + u"movie.avi"_s), "taken");
  EXPECT_EQ(w.form->state().srcbase, u"movie.aviTSL.bak"_s);
}

// The box after a join says which file was made and where: under its own name, under the name
// with "TSL.bak" when another file holds the name, and not at all when the file is there already.
TEST(Startup, TheCompletionNamesTheRebuiltFileAndItsFolder) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(2500, 14);
  const QString first = splitInto(folder, bytes, u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  struct Case {
    const char* what;
    std::function<void()> before;
    QString message;
  };
  const Case cases[] = {
      {"a free name", [] {}, doneWith(u"movie.avi"_s, out)},
      {"the name is there already with the same bytes", [] {},
       kDone + u"\n"_s + out + u"movie.aviは同じ内容ですでにあるため、作りませんでした。"_s},
      {"another file holds the name",
       [&] {
         ASSERT_TRUE(QFile::remove(out + u"movie.avi"_s));
         folder.write(u"tesselon/movie.avi"_s, "the user's own");
       },
       doneWith(u"movie.aviTSL.bak"_s, out)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    Window w;
    EXPECT_FALSE(w.form->Form_Load(first));
    ASSERT_EQ(w.shown->messages.size(), 1u);
    EXPECT_EQ(w.shown->messages[0].text, c.message);
    EXPECT_EQ(w.shown->messages[0].title, u"完了"_s);
    EXPECT_EQ(w.shown->exitCode, 0);
  }
  EXPECT_EQ(readFile(out + u"movie.avi"_s), "the user's own");
  EXPECT_EQ(readFile(out + u"movie.aviTSL.bak"_s), bytes);
}

// Changes the last byte of `path` (a piece's data, past its header).
void flipLastByte(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(f.size() - 1));
  char c = 0;
  ASSERT_TRUE(f.getChar(&c));
  ASSERT_TRUE(f.seek(f.size() - 1));
  ASSERT_TRUE(f.putChar(static_cast<char>(c ^ 0x55)));
}

// A chain damaged on the disk, opened at start-up: the box says what is wrong with which piece
// first, and the start-up message after it; nothing is made and the window opens. (A piece cut
// short or with a wrong magic is the joiner's own message, which names it.)
TEST(Startup, ADamagedChainGivesItsReasonFirst) {
  struct Case {
    const char* what;
    std::function<void(const QString& out)> damage;
    QString reason;  // what the first line says after the piece's path
  };
  const Case cases[] = {
      {"a middle piece's data changed",
       [](const QString& out) { flipLastByte(out + u"file_0002.tsl"_s); },
       u"file_0002.tsl: 分割ファイルが壊れています。"_s},
      {"the first piece's data changed",
       [](const QString& out) { flipLastByte(out + u"file_0001.tsl"_s); },
       u"file_0001.tsl: 分割ファイルが壊れています。"_s},
      {"the end piece's data changed",
       [](const QString& out) { flipLastByte(out + u"file_0005.tsl"_s); },
       u"file_0005.tsl: 分割ファイルが壊れています。"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const QString first = splitInto(folder, patternBytes(4500, 15), u"movie.avi"_s);
    const QString out = folder.path() + u"/tesselon/"_s;
    c.damage(out);
    const QStringList before = listFolder(out);
    Window w;
    EXPECT_TRUE(w.form->Form_Load(first));
    ASSERT_EQ(w.shown->messages.size(), 1u);
    const QString text = w.shown->messages[0].text;
    EXPECT_TRUE(text.startsWith(out + c.reason)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"\n"_s + kStartupFailure)) << text.toStdString();
    EXPECT_EQ(w.shown->messages[0].title, u"エラー"_s);
    EXPECT_FALSE(w.shown->ended);
    EXPECT_NE(w.form->exitStatus(), 0);
    EXPECT_EQ(listFolder(out), before) << "nothing is made";
  }
}

TEST(Startup, PiecesOtherThanAFirstPieceAreSelectedNotJoined) {
  TempFolder folder;
  const QString first = splitInto(folder, patternBytes(2500, 6), u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  const QString lower = folder.write(u"tesselon/lower.tsl"_s, "tsb0013file_0002.tsl data");
  for (const QString& path : {out + u"file_0002.tsl"_s, out + u"file_0003.tsl"_s, lower}) {
    SCOPED_TRACE(path.toStdString());
    Window w;
    EXPECT_TRUE(w.form->Form_Load(path));
    EXPECT_TRUE(w.shown->messages.empty());
    EXPECT_FALSE(w.shown->ended);
    EXPECT_EQ(w.form->state().srcfile, path);
    EXPECT_EQ(w.form->windowTitle(), path);
    EXPECT_FALSE(QFile::exists(out + u"TSLTemp.ede"_s));
    EXPECT_FALSE(QFile::exists(out + u"movie.avi"_s));
  }
}

TEST(Startup, WhatTheWindowSplitIsRebuiltByOpeningItsFirstPiece) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(450000, 12);
  Window splitter;
  splitter.form->File1_OLEDragDrop({folder.write(u"動画.avi"_s, bytes)});
  splitter.form->area->setText(folder.path() + u"/"_s);
  splitter.form->Command1_Click();
  ASSERT_EQ(splitter.shown->texts(), std::vector<QString>{kDone});

  QFile::rename(folder.file(u"動画.avi"_s), folder.file(u"original.avi"_s));
  Window joiner;
  EXPECT_FALSE(joiner.form->Form_Load(folder.file(u"tesselon/file_0001.tsl"_s)));
  EXPECT_EQ(joiner.shown->texts(),
            std::vector<QString>{doneWith(u"動画.avi"_s, folder.file(u"tesselon/"_s))});
  EXPECT_EQ(readFile(folder.file(u"tesselon/動画.avi"_s)), bytes);
}

// How often `entry` stands in the plugin list.
int entriesNamed(const Form1& form, const QString& entry) {
  int n = 0;
  for (int i = 0; i < form.plg->count(); ++i) n += form.plg->itemText(i) == entry;
  return n;
}

TEST(Startup, EveryWayThatShowsTheWindowFillsThePluginListOnce) {
  TempFolder root;
  root.write(u"plugin/tool.tsp"_s, "<exe:tool>");
  TempFolder data;
  const QString file = data.write(u"file.bin"_s, "content");
  const QString first = splitInto(data, patternBytes(2500, 13), u"movie.avi"_s);
  struct Case {
    const char* what;
    QString argument;
    int entries;  // 0: the window is never shown
  };
  const Case cases[] = {
      {"no argument", QString(), 1},
      {"an ordinary file", file, 1},
      {"an argument that cannot be used", data.file(u"missing.bin"_s), 1},
      {"a first piece", first, 0},
  };
  CurrentFolder here(root.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings::setPluginRoot(root.path());
    Window w;
    EXPECT_EQ(w.form->Form_Load(c.argument), c.entries != 0);
    EXPECT_EQ(entriesNamed(*w.form, u"tool.tsp"_s), c.entries);
  }
}

TEST(Startup, APluginListThatCannotBeReadStillLetsTheWindowOpen) {
  TempFolder data;
  const QString file = data.write(u"file.bin"_s, "content");
  settings::setPluginRoot(data.path());
  struct Case {
    const char* what;
    QString argument;
    std::vector<QString> titles;
  };
  const Case cases[] = {
      {"no argument", QString(), {u"エラー"_s}},
      // The fill fails inside start-up and again in its failure handler.
      {"an ordinary file", file, {u"エラー"_s, u"エラー"_s}},
  };
  CurrentFolder here(data.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = std::make_unique<FaultFileServices>();
    files->fail({.kind = FileOp::kList, .error = EIO, .lasting = true});
    Window w(std::move(files));
    EXPECT_TRUE(w.form->Form_Load(c.argument));
    ASSERT_EQ(w.shown->messages.size(), c.titles.size());
    for (size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(w.shown->messages[i].title, c.titles[i]);
    }
    if (c.titles.size() == 2) {
      EXPECT_EQ(w.shown->messages[0].text.section(u'\n', 0, 0), kStartupFailure);
    }
    EXPECT_TRUE(w.shown->messages.back().text.contains(u"plugin"_s))
        << "the last message names what could not be read";
    EXPECT_FALSE(w.shown->ended);
  }
}

// Runs the built program unattended (message boxes go to standard error) with `arguments`.
int runTesselon(const QStringList& arguments, QByteArray* err) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  process.setProcessEnvironment(env);
  process.start(QString::fromUtf8(TESSELON_APP_PATH), arguments);
  if (!process.waitForStarted(10000)) return -1;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "the program did not end; it showed its window";
    return -2;
  }
  *err = process.readAllStandardError();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

TEST(StartupProgram, OpeningAFirstPieceRebuildsTheFileAndEndsWithStatus0) {
  TempFolder folder;
  QDir().mkpath(folder.file(u"my pieces"_s));
  const QByteArray bytes = patternBytes(450000, 9);
  SplitSettings s;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  s.source = folder.write(u"my pieces/movie.avi"_s, bytes).toStdString();
  s.baseName = (u"movie.avi"_s).toStdString();
  s.sizeText = (u"200"_s).toStdString();
  s.outputLocation = folder.file(u"my pieces"_s).toStdString();
  ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  const QString out = folder.file(u"my pieces/tesselon/"_s);

  // A file manager hands the path over whole; a shell without quotes splits it at the blank.
  const QStringList handed[] = {{out + u"file_0001.tsl"_s},
                                {folder.file(u"my"_s), u"pieces/tesselon/file_0001.tsl"_s}};
  for (const QStringList& arguments : handed) {
    SCOPED_TRACE(arguments.join(u'|').toStdString());
    QFile::remove(out + u"movie.avi"_s);
    QByteArray err;
    EXPECT_EQ(runTesselon(arguments, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains((u"完了: "_s + doneWith(u"movie.avi"_s, out) + u"\n"_s).toUtf8()))
        << err.toStdString();
    EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);
  }
}

TEST(StartupProgram, ABrokenChainEndsWithANonZeroStatusAndNoCompletion) {
  TempFolder folder;
  const QString first = splitInto(folder, patternBytes(4500, 8), u"movie.avi"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  QFile::remove(out + u"file_0002.tsl"_s);
  QByteArray err;
  EXPECT_EQ(runTesselon({first}, &err), 1);
  EXPECT_TRUE(err.contains((out + u"file_0002.tslが見つかりません。"_s).toUtf8()))
      << err.toStdString();
  EXPECT_FALSE(err.contains(kDone.toUtf8())) << err.toStdString();
  EXPECT_FALSE(QFile::exists(out + u"movie.avi"_s));
}

// The real program started with the first piece of a chain that lost a piece: it repairs on
// the way, and the completion box names the piece.
TEST(StartupProgram, ALostPieceIsRebuiltAndTheCompletionNamesIt) {
  TempFolder temp;
  const QString folder = splitWithRecoverySlices(temp);
  harmPieces(folder, pieceDamages()[3]);
  QByteArray err;
  EXPECT_EQ(runTesselon({folder + u"/file_0001.tsl"_s}, &err), 0) << err.toStdString();
  EXPECT_TRUE(err.contains((u"完了: "_s + doneWith(u"data.bin"_s, folder + u"/"_s) +
                            u"\n修復用のファイルから作り直した分割ファイル: file_0003.tsl"_s)
                               .toUtf8()))
      << err.toStdString();
  EXPECT_EQ(readFile(folder + u"/data.bin"_s), repairSource());
}

}  // namespace

// The real program started with several files at once, as a file manager hands over pieces
// dropped on the icon from three sticks: the first piece among them is joined, its later pieces
// found in the folders of the others, whatever their order; a piece saved under another name is
// read by its content, and the completion box says so.
TEST(StartupProgram, PiecesOpenedTogetherFromSeveralFoldersAreJoined) {
  TempFolder folder, b, c;
  const QByteArray bytes = patternBytes(450000, 9);
  const QString first = splitInto(folder, bytes, u"movie.avi"_s, u"200"_s);
  const QString out = folder.path() + u"/tesselon/"_s;
  ASSERT_TRUE(QFile::rename(out + u"file_0002.tsl"_s, b.file(u"file_0002.tsl"_s)));
  ASSERT_TRUE(QFile::rename(out + u"file_0003.tsl"_s, c.file(u"file_0003 (1).tsl"_s)));
  const QStringList before = listFolder(out);
  QByteArray err;
  EXPECT_EQ(runTesselon({first}, &err), 1) << "alone, the first piece's folder lacks the rest";
  EXPECT_TRUE(err.contains((out + u"file_0002.tslが見つかりません。"_s).toUtf8()))
      << err.toStdString();

  const QStringList orders[] = {
      {first, b.file(u"file_0002.tsl"_s), c.file(u"file_0003 (1).tsl"_s)},
      {c.file(u"file_0003 (1).tsl"_s), b.file(u"file_0002.tsl"_s), first}};
  for (const QStringList& arguments : orders) {
    SCOPED_TRACE(arguments.join(u'|').toStdString());
    QFile::remove(out + u"movie.avi"_s);
    EXPECT_EQ(runTesselon(arguments, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(u"完了: 完了しました。\n"_s.toUtf8())) << err.toStdString();
    EXPECT_TRUE(err.contains((u"\n名前の違うファイルを分割ファイルとして読みました:\n"
                              u"file_0003.tsl ← "_s + c.file(u"file_0003 (1).tsl"_s))
                                 .toUtf8()))
        << err.toStdString();
    EXPECT_EQ(readFile(out + u"movie.avi"_s), bytes);
  }
  // Only the rebuilt file was added; the other folders are as they were.
  QStringList after = QStringList(before) << u"movie.avi"_s;
  after.sort();
  EXPECT_EQ(listFolder(out), after);
  EXPECT_EQ(listFolder(b.path()), QStringList{u"file_0002.tsl"_s});
  EXPECT_EQ(listFolder(c.path()), QStringList{u"file_0003 (1).tsl"_s});
}

// Files handed over one by one that hold no first piece: the argument text as before.
TEST(Startup, SeveralFilesWithoutAFirstPieceAreOneArgumentText) {
  TempFolder folder;
  const QString a = folder.write(u"a b.bin"_s, "plain"), other = folder.write(u"other.bin"_s, "x");
  {
    Window w;
    EXPECT_TRUE(w.form->Form_Load(a, {folder.file(u"a"_s), u"b.bin"_s}));
    EXPECT_EQ(w.form->state().srcfile, a) << "the text names a file: it is taken whole";
    EXPECT_TRUE(w.shown->messages.empty());
  }
  Window w;
  EXPECT_TRUE(w.form->Form_Load(a + u' ' + other, {a, other}));
  ASSERT_EQ(w.shown->messages.size(), 1u);
  EXPECT_EQ(w.shown->messages[0].text.section(u'\n', 0, 0), kStartupFailure);
}
