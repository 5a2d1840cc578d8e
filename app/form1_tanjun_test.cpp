// The self-restoring split through the window's "分割する" button, and tesselon-cli's
// --self-restoring writing the same files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/form1.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Runs the self-restoring split through the window and through the command-line tool on temporary
// folders, then checks messages, window state and the bytes on disk. Window pairs a Form1 with the
// recorder handed to it as its services. A window test calls select first, starts the split, and
// reads the outcome through messagesOf and the form's state. One command-line test compares its
// output folder with the window's through contentsOf. The recorder is a plain pointer taken before
// ownership moves into the form, so it must not be used once the form is gone.
struct Window {
  RecordingWindowServices* recorder;
  std::unique_ptr<Form1> form;

  Window() {
    auto services = std::make_unique<RecordingWindowServices>();
    // Taken before the move below, which leaves services null.
    recorder = services.get();
    form = std::make_unique<Form1>(std::move(services));
  }

  // Selects `source` by dropping it on the file list, sets the output location and chooses
  // "自己復元".
  void select(const QString& source, const QString& outputLocation) {
    form->File1_OLEDragDrop({source});
    form->area->setText(outputLocation);
    form->tanj->setChecked(true);
  }
};

using Message = std::pair<QString, QString>;
// Keeps only text and title, so that a test can compare the whole sequence of messages, order
// included, in one expectation.
std::vector<Message> messagesOf(const RecordingWindowServices& r) {
  std::vector<Message> all;
  for (const auto& m : r.messages) all.emplace_back(m.text, m.title);
  return all;
}

// Every file below `folder` by name, with its bytes.
std::map<QString, QByteArray> contentsOf(const QString& folder) {
  std::map<QString, QByteArray> all;
  for (const QString& name : listFolder(folder)) all[name] = readFile(folder + u"/"_s + name);
  return all;
}

TEST(Form1Tanjun, Command1WithSelfRestoringSplitsAndTheShellScriptRebuilds) {
  TempFolder folder;
  // 450000 bytes make two full pieces and a shorter remainder: the form counts 2 pieces, while
  // three piece files are written.
  const QByteArray bytes = patternBytes(450000, 11);
  const QString source = folder.write(u"movie.avi"_s, bytes);
  Window w;
  w.select(source, folder.path() + u"/"_s);
  // A real click, so the button's connection to its handler is tested too; the other tests call
  // the handler directly.
  w.form->Command1->click();

  EXPECT_EQ(messagesOf(*w.recorder), (std::vector<Message>{{u"完了しました。"_s, u"完了"_s}}));
  // The pointer must be back to normal before the completion message appears, not just by the end
  // of the split.
  EXPECT_FALSE(w.recorder->messages[0].pointerWasBusy);
  EXPECT_FALSE(w.recorder->busy);
  EXPECT_EQ(w.recorder->busyCount, 1);
  EXPECT_FALSE(w.form->state().busy);
  // After a completed split the box shows the location without the final separator that select put
  // there.
  EXPECT_EQ(w.form->area->text(), folder.path());
  EXPECT_EQ(w.form->state().pieces, 2);
  EXPECT_EQ(w.form->state().filelen, 450000);
  EXPECT_EQ(w.form->bar->maximum(), 2);
  EXPECT_EQ(w.form->bar->value(), 0);

  const QString out = folder.file(u"tesselon"_s);
  // Comparing the full listing also catches a stray extra file.
  EXPECT_EQ(listFolder(out),
            (QStringList{u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"file_0003.tsl"_s,
                         u"movie.avi.bat"_s, u"movie.avi.sh"_s, u"movie.avi.sha256"_s}));
  EXPECT_EQ(readFile(out + u"/movie.avi.bat"_s),
            QByteArray("copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"
                       "copy /b \"movie.avi\"+\"file_0002.tsl\" \"movie.avi\"\r\n"
                       "copy /b \"movie.avi\"+\"file_0003.tsl\" \"movie.avi\"\r\n"));
  EXPECT_TRUE(QFileInfo(out + u"/movie.avi.sh"_s).isExecutable());

  // Run as a user would: by its run bit, from the folder of the pieces.
  QByteArray err;
  // The exit code is asserted before the rebuilt file is read, so a failing script is reported
  // with its own error output rather than as a byte mismatch.
  ASSERT_EQ(runProgram(out + u"/movie.avi.sh"_s, {}, nullptr, &err, out), 0) << err.toStdString();
  EXPECT_EQ(readFile(out + u"/movie.avi"_s), bytes);
}

TEST(Form1Tanjun, RefusedNameShowsWhyAndWritesNothing) {
  TempFolder folder;
  const QString source = folder.write(u"say \"hi\".avi"_s, patternBytes(450000));
  Window w;
  w.select(source, folder.path());
  w.form->Command1_Click();
  // Asserted because the lines below index the first message.
  ASSERT_EQ(w.recorder->messages.size(), 1u);
  EXPECT_EQ(w.recorder->messages[0].title, u"エラー"_s);
  EXPECT_TRUE(w.recorder->messages[0].text.startsWith(u"分割できませんでした。\n"_s));
  EXPECT_TRUE(w.recorder->messages[0].text.contains(
      u"ファイル名「say \"hi\".avi」の文字「\"」は、復元用のバッチファイルでは使えません。"_s));
  EXPECT_FALSE(w.recorder->busy);
  EXPECT_EQ(w.form->bar->value(), 0);
  // The source is still the only entry, so not even the output folder was made.
  EXPECT_EQ(listFolder(folder.path()), QStringList{u"say \"hi\".avi"_s});
}

TEST(Form1Tanjun, ShorterThanOnePieceWarnsThenCompletes) {
  TempFolder folder;
  const QString source = folder.write(u"movie.avi"_s, patternBytes(150000));
  Window w;
  w.select(source, folder.path() + u"/"_s);
  w.form->Command1_Click();
  EXPECT_EQ(messagesOf(*w.recorder),
            (std::vector<Message>{{u"ファイルを分割する必要はありません。"_s, u"警告"_s},
                                  {u"完了しました。"_s, u"完了"_s}}));
  // Unlike after a real split, the final separator stays in the box.
  EXPECT_EQ(w.form->area->text(), folder.path() + u"/"_s);
  EXPECT_EQ(listFolder(folder.path()), QStringList{u"movie.avi"_s});
}

TEST(Form1Tanjun, TheCliWritesTheSameFilesAsTheWindow) {
  TempFolder folder;
  const QByteArray bytes = patternBytes(1234567, 12);
  // A space, an apostrophe, a command substitution and non-ASCII letters: the shell script can
  // rebuild this name only if it quotes it correctly.
  const QString source = folder.write(u"src/動画 it's $(x).avi"_s, bytes);
  QDir().mkpath(folder.file(u"window"_s));
  QDir().mkpath(folder.file(u"cli"_s));

  Window w;
  w.select(source, folder.file(u"window"_s));
  w.form->size->setText(u"300"_s);
  // The prefix starts with a dash and ends with a space, so it could be mistaken for an option or
  // lose its space where quoting is missing.
  w.form->FN->setText(u"-p "_s);
  w.form->Command1_Click();
  ASSERT_EQ(messagesOf(*w.recorder), (std::vector<Message>{{u"完了しました。"_s, u"完了"_s}}));

  QByteArray err;
  ASSERT_EQ(runProgram(QStringLiteral(TESSELON_CLI_PATH),
                       {u"split"_s, u"--self-restoring"_s, u"--size"_s, u"300"_s,
                        u"--prefix"_s, u"-p "_s, u"--out"_s, folder.file(u"cli"_s), source},
                       nullptr, &err),
            0)
      << err.toStdString();

  const QString windowOut = folder.file(u"window/tesselon"_s);
  const QString cliOut = folder.file(u"cli/tesselon"_s);
  const std::map<QString, QByteArray> written = contentsOf(windowOut);
  EXPECT_EQ(written.size(), 5u + 3u);  // 4 full pieces, the remainder, two scripts, checksums
  // Compared before the script runs, because the rebuilt movie lands in the same folder and would
  // be an extra entry.
  EXPECT_EQ(contentsOf(cliOut), written);
  const QString script = u"動画 it's $(x).avi.sh"_s;
  EXPECT_TRUE(QFileInfo(cliOut + u"/"_s + script).isExecutable());
  ASSERT_EQ(runProgram(u"/bin/sh"_s, {script}, nullptr, &err, cliOut), 0) << err.toStdString();
  EXPECT_EQ(readFile(cliOut + u"/動画 it's $(x).avi"_s), bytes);
}

TEST(Form1Tanjun, TheCliRefusesWhatTheWindowRefuses) {
  TempFolder folder;
  const QString source = folder.write(u"a*b.avi"_s, patternBytes(450000));
  QByteArray err;
  EXPECT_EQ(runProgram(QStringLiteral(TESSELON_CLI_PATH),
                       {u"split"_s, u"--self-restoring"_s, source}, nullptr, &err),
            1);
  EXPECT_TRUE(
      QString::fromUtf8(err).contains(u"の文字「*」は、復元用のバッチファイルでは使えません。"_s))
      << err.toStdString();
  EXPECT_EQ(listFolder(folder.path()), QStringList{u"a*b.avi"_s});

  QByteArray out;
  // The help text is expected on standard output, the refusal above on standard error.
  EXPECT_EQ(runProgram(QStringLiteral(TESSELON_CLI_PATH), {u"split"_s, u"--help"_s}, &out), 0);
  EXPECT_TRUE(out.contains("--self-restoring"));
}

}  // namespace
