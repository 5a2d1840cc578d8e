// Tests of the window's two languages: its texts read back from the real window in Japanese (byte
// for byte as they are written) and in English, its message boxes and their buttons, and the
// English texts fitting the places of the Japanese ones.
#include "app/window_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/form1.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_fixture.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using words::Language;

const QString kCatalogues = QString::fromUtf8(TESSELON_TRANSLATIONS_DIR);

// What a test expects in each language; the Japanese as UTF-8 bytes, exactly as the window has
// always shown it.
struct Words {
  const char* japanese;
  const char* english;
  QString in(Language language) const {
    return QString::fromUtf8(language == Language::Japanese ? japanese : english);
  }
};

const Language kLanguages[] = {Language::Japanese, Language::English};

const char* nameOf(Language language) {
  return language == Language::Japanese ? "Japanese" : "English";
}

// The window in `language` while it lives, as main() sets it up: its own catalogue and the
// language of the words it shares with tesselon-cli. The runner speaks Japanese again after it.
class Speaking {
 public:
  explicit Speaking(Language language) : translation_(language, kCatalogues) {
    EXPECT_TRUE(words::useLanguage(language));
  }
  ~Speaking() { words::useLanguage(Language::Japanese); }
  bool loaded() const { return translation_.loaded(); }

 private:
  WindowTranslation translation_;
};

struct ControlText {
  const char* control;
  std::function<QString(const Form1&)> read;
  Words words;
};

const ControlText kControlTexts[] = {
    {"caption", [](const Form1& f) { return f.windowTitle(); }, {"Tesselon＋", "Tesselon+"}},
    {"Check1", [](const Form1& f) { return f.Check1->text(); }, {"常に手前に表示", "Stay on top"}},
    {"Label1", [](const Form1& f) { return f.Label1->text(); }, {"作成場所", "Output"}},
    {"Label2", [](const Form1& f) { return f.Label2->text(); }, {"分割ﾌｧｲﾙｻｲｽﾞ", "Piece size"}},
    {"Label3", [](const Form1& f) { return f.Label3->text(); }, {"KB", "KB"}},
    {"Label4", [](const Form1& f) { return f.Label4->text(); }, {"ファイル名", "Piece name"}},
    {"Label5", [](const Form1& f) { return f.Label5->text(); }, {"分割形式", "Form"}},
    {"tsl", [](const Form1& f) { return f.tsl->text(); }, {"TSL形式", "TSL form"}},
    {"tanj", [](const Form1& f) { return f.tanj->text(); }, {"自己復元", "Self-join"}},
    {"Command1", [](const Form1& f) { return f.Command1->text(); }, {"分割する", "Split"}},
    {"Command2", [](const Form1& f) { return f.Command2->text(); }, {"実行", "Run"}},
    // The values the user edits are the same in both.
    {"size", [](const Form1& f) { return f.size->text(); }, {"200", "200"}},
    {"FN", [](const Form1& f) { return f.FN->text(); }, {"file_", "file_"}},
    {"FNC", [](const Form1& f) { return f.FNC->text(); }, {".tsl", ".tsl"}},
    {"plg", [](const Form1& f) { return f.plg->currentText(); }, {"Plugin", "Plugin"}},
    {"cbox", [](const Form1& f) { return f.cbox->text(); }, {"%c", "%c"}},
    {"area", [](const Form1& f) { return f.area->text(); }, {"", ""}},
};

TEST(WindowLanguage, TheControlsShowTheirTextsInTheChosenLanguage) {
  for (Language language : kLanguages) {
    SCOPED_TRACE(nameOf(language));
    Speaking speaking(language);
    ASSERT_TRUE(speaking.loaded()) << kCatalogues.toStdString();
    Form1 form(std::make_unique<RecordingWindowServices>());
    for (const ControlText& c : kControlTexts) {
      EXPECT_EQ(c.read(form).toUtf8(), c.words.in(language).toUtf8()) << c.control;
    }
    // Nothing else shows a text: no tool tip is set until a plugin gives one.
    for (const QWidget* w : form.findChildren<QWidget*>()) {
      EXPECT_TRUE(w->toolTip().isEmpty()) << w->metaObject()->className();
    }
  }
  // The catalogue is taken away with its WindowTranslation: the next window is Japanese again.
  Form1 after(std::make_unique<RecordingWindowServices>());
  EXPECT_EQ(after.Command1->text(), u"分割する"_s);
}

TEST(WindowLanguage, AMissingCatalogueLeavesTheTextsJapanese) {
  TempFolder empty;
  WindowTranslation translation(Language::English, empty.path());
  EXPECT_FALSE(translation.loaded());
  Form1 form(std::make_unique<RecordingWindowServices>());
  EXPECT_EQ(form.Command1->text(), u"分割する"_s);
  EXPECT_TRUE(WindowTranslation(Language::Japanese, empty.path()).loaded())
      << "Japanese needs no catalogue";
}

// The English texts stand in the places of the Japanese ones, which stay where they are: each
// label, check box and option button holds its whole text.
TEST(WindowLanguage, TheEnglishTextsFitTheirControls) {
  WindowTranslation translation(Language::English, kCatalogues);
  ASSERT_TRUE(translation.loaded());
  Form1 form(std::make_unique<RecordingWindowServices>());
  form.show();
  const QWidget* texts[] = {form.Check1, form.Label1, form.Label2, form.Label3,   form.Label4,
                            form.Label5, form.tsl,    form.tanj,   form.Command1, form.Command2};
  for (const QWidget* w : texts) {
    SCOPED_TRACE(w->metaObject()->className());
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    SCOPED_TRACE(text.toStdString());
    if (qobject_cast<const QPushButton*>(w)) {
      // Drawn by the program: the text between its 2-pixel edges.
      EXPECT_LE(w->fontMetrics().horizontalAdvance(text) + 4, w->width());
    } else {
      EXPECT_LE(w->sizeHint().width(), w->width());
    }
    EXPECT_LE(w->fontMetrics().height(), w->height() + 2);
  }
}

// What one message box or question of the window said.
struct Said {
  QString text;
  QString title;
};

// Splits with Esc pressed while the split runs: the question, then the box after the stop.
std::pair<Said, Said> stoppedSplit() {
  auto recording = std::make_unique<RecordingWindowServices>();
  RecordingWindowServices* window = recording.get();
  Form1 form(std::move(recording));
  TempFolder data;
  form.File1_OLEDragDrop({data.write(u"movie.avi"_s, patternBytes(5000, 1))});
  form.area->setText(data.path());
  form.size->setText(u"1"_s);
  window->onRepaint = [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Command1, &escape);
  };
  form.Command1->click();
  EXPECT_EQ(window->questions.size(), 1u);
  EXPECT_EQ(window->messages.size(), 1u);
  if (window->questions.empty() || window->messages.empty()) return {};
  return {{window->questions[0].text, window->questions[0].title},
          {window->messages[0].text, window->messages[0].title}};
}

TEST(WindowLanguage, TheMessagesOfTheWindowComeInTheChosenLanguage) {
  const Words stopQuestion{
      "分割を中止しますか？\n中止すると、作成場所は分割する前のままになります。",
      "Stop splitting?\nThe output folder is then left as it was before the "
      "split."};
  const Words stopped{"分割を中止しました。作成場所は分割する前のままです。",
                      "Splitting stopped. The output folder is as it was before the split."};
  for (Language language : kLanguages) {
    SCOPED_TRACE(nameOf(language));
    Speaking speaking(language);
    ASSERT_TRUE(speaking.loaded());
    TempFolder data;

    // A file shorter than one piece.
    {
      auto recording = std::make_unique<RecordingWindowServices>();
      RecordingWindowServices* window = recording.get();
      Form1 form(std::move(recording));
      form.File1_OLEDragDrop({data.write(u"small.bin"_s, "small")});
      form.area->setText(data.path());
      form.Command1->click();
      // The warning, and the split's completion after it.
      ASSERT_EQ(window->messages.size(), 2u);
      EXPECT_EQ(window->messages[0].text.toUtf8(),
                (Words{"ファイルを分割する必要はありません。",
                       "The file is smaller than one piece: there is nothing to split."})
                    .in(language)
                    .toUtf8());
      EXPECT_EQ(window->messages[0].title.toUtf8(),
                (Words{"警告", "Warning"}).in(language).toUtf8());
      EXPECT_EQ(window->messages[1].text.toUtf8(),
                (Words{"完了しました。", "Done."}).in(language).toUtf8());
      EXPECT_EQ(window->messages[1].title.toUtf8(), (Words{"完了", "Done"}).in(language).toUtf8());
    }

    // A split stopped with Esc.
    auto [question, box] = stoppedSplit();
    EXPECT_EQ(question.text.toUtf8(), stopQuestion.in(language).toUtf8());
    EXPECT_EQ(question.title.toUtf8(), (Words{"確認", "Confirm"}).in(language).toUtf8());
    EXPECT_EQ(box.text.toUtf8(), stopped.in(language).toUtf8());
    EXPECT_EQ(box.title.toUtf8(), (Words{"中止", "Stopped"}).in(language).toUtf8());

    // An argument that names no file: the start-up message, then what failed.
    {
      auto recording = std::make_unique<RecordingWindowServices>();
      RecordingWindowServices* window = recording.get();
      Form1 form(std::move(recording));
      EXPECT_TRUE(form.Form_Load(data.file(u"missing.bin"_s)));
      ASSERT_EQ(window->messages.size(), 1u);
      EXPECT_EQ(window->messages[0].text.section(u'\n', 0, 0).toUtf8(),
                (Words{"不明な引数です。復元先を変えてみる等してみてください。",
                       "The argument could not be used. Try another folder to restore to, for "
                       "instance."})
                    .in(language)
                    .toUtf8());
      EXPECT_EQ(window->messages[0].title.toUtf8(),
                (Words{"エラー", "Error"}).in(language).toUtf8());
    }

    // A first piece: the completion, with the rebuilt file and its folder.
    {
      const QString first =
          firstPieceOf(splitIntoChain(data, patternBytes(2500, 2), u"movie.avi"_s, u"1"_s));
      const QString out = data.file(u"tesselon/"_s);
      auto recording = std::make_unique<RecordingWindowServices>();
      RecordingWindowServices* window = recording.get();
      Form1 form(std::move(recording));
      EXPECT_FALSE(form.Form_Load(first));
      ASSERT_EQ(window->messages.size(), 1u);
      const QString done =
          language == Language::Japanese
              ? u"完了しました。\n作成したファイル: movie.avi\nフォルダー: "_s + out
              : u"Done.\nRebuilt file: movie.avi\nFolder: "_s + out;
      EXPECT_EQ(window->messages[0].text.toUtf8(), done.toUtf8());
      EXPECT_EQ(window->messages[0].title.toUtf8(), (Words{"完了", "Done"}).in(language).toUtf8());
    }
  }
}

// What a real message box showed: its title, text and the texts of its buttons.
struct BoxSeen {
  QString title;
  QString text;
  QStringList buttons;
};

// Runs `open`, which shows modal message boxes one after another, reads each box once it is up
// and answers it with its "no" button, or its only one.
std::vector<BoxSeen> readBoxes(const std::function<void()>& open) {
  std::vector<BoxSeen> boxes;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    BoxSeen& seen = boxes.emplace_back();
    seen.title = box->windowTitle();
    seen.text = box->text();
    QAbstractButton* answer = box->buttons().value(0);
    for (QAbstractButton* b : box->buttons()) {
      seen.buttons << b->text();
      if (box->buttonRole(b) == QMessageBox::NoRole) answer = b;
    }
    seen.buttons.sort();
    if (answer) answer->click();  // closes the box at once
  });
  poll.start();
  open();
  return boxes;
}

TEST(WindowLanguage, TheRealBoxesAndTheirButtonsSpeakTheChosenLanguage) {
  for (Language language : kLanguages) {
    SCOPED_TRACE(nameOf(language));
    Speaking speaking(language);
    ASSERT_TRUE(speaking.loaded());
    TempFolder data;
    Form1 form;  // the system's window services: real message boxes
    form.File1_OLEDragDrop({data.write(u"small.bin"_s, "small")});
    form.area->setText(data.path());
    form.show();

    const std::vector<BoxSeen> split = readBoxes([&] { form.Command1->click(); });
    ASSERT_EQ(split.size(), 2u) << "the warning and the completion";
    EXPECT_EQ(split[0].title.toUtf8(), (Words{"警告", "Warning"}).in(language).toUtf8());
    EXPECT_EQ(split[0].text.toUtf8(), (Words{"ファイルを分割する必要はありません。",
                                             "The file is smaller than one piece: there is "
                                             "nothing to split."})
                                          .in(language)
                                          .toUtf8());
    EXPECT_EQ(split[1].title.toUtf8(), (Words{"完了", "Done"}).in(language).toUtf8());
    EXPECT_EQ(split[1].text.toUtf8(), (Words{"完了しました。", "Done."}).in(language).toUtf8());
    for (const BoxSeen& box : split) EXPECT_EQ(box.buttons, QStringList{u"OK"_s});

    std::unique_ptr<WindowServices> services = makeQtWindowServices(&form);
    bool answer = true;
    const std::vector<BoxSeen> question =
        readBoxes([&] { answer = services->askYesNo(u"?"_s, u"!"_s); });
    EXPECT_FALSE(answer) << "answered with the no button";
    ASSERT_EQ(question.size(), 1u);
    const QStringList answers = language == Language::Japanese ? QStringList{u"いいえ"_s, u"はい"_s}
                                                               : QStringList{u"No"_s, u"Yes"_s};
    EXPECT_EQ(question[0].buttons, answers);
  }
}

}  // namespace
