// Tests that the Japanese font the set-up installs (scripts/install-deps.sh, the package's
// dependency) holds every character the window shows, so that no label is drawn as empty boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>

#include "app/form1.h"
#include "tests/support/recording_window_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Every text the window shows at rest: the caption, the controls' texts and tool tips.
QStringList textsOf(const Form1& form) {
  QStringList texts{form.windowTitle()};
  for (const QWidget* w : form.findChildren<QWidget*>()) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) texts.append(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) texts.append(button->text());
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) texts.append(line->text());
    texts.append(w->toolTip());
  }
  return texts;
}

TEST(Form1Font, TheInstalledJapaneseFontHoldsEveryCharacterTheWindowShows) {
  // IPA P Gothic is what the set-up installs; Noto Sans CJK JP serves as well. Under a Japanese
  // locale fontconfig names the IPA family in Japanese.
  QString family;
  for (const QString& wanted : {u"IPAPGothic"_s, u"IPA Pゴシック"_s, u"Noto Sans CJK JP"_s}) {
    if (QFontDatabase::families().contains(wanted)) {
      family = wanted;
      break;
    }
  }
  ASSERT_FALSE(family.isEmpty()) << "no Japanese font: scripts/install-deps.sh installs "
                                    "fonts-ipafont-gothic";
  const QRawFont font = QRawFont::fromFont(QFont(family));
  ASSERT_TRUE(font.isValid());

  // The texts at rest, and those of a split that is stopped with Esc (its question and its box).
  auto recording = std::make_unique<RecordingWindowServices>();
  RecordingWindowServices* window = recording.get();
  Form1 form(std::move(recording));
  QStringList texts = textsOf(form);
  TempFolder data;
  form.File1_OLEDragDrop({data.write(u"movie.avi"_s, patternBytes(5000, 1))});
  form.area->setText(data.path());
  form.size->setText(u"1"_s);
  window->onRepaint = [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Command1, &escape);
  };
  form.Command1->click();
  for (const auto& shown : {window->questions, window->messages}) {
    for (const RecordingWindowServices::Message& m : shown) texts << m.text << m.title;
  }
  ASSERT_EQ(window->questions.size(), 1u) << "the split asked nothing";
  ASSERT_EQ(window->messages.size(), 1u);

  QString missing;
  int japanese = 0;
  for (const QString& text : texts) {
    for (char32_t c : text.toUcs4()) {
      if (c < 0x80) continue;
      ++japanese;
      if (!font.supportsCharacter(c) && !missing.contains(QString::fromUcs4(&c, 1))) {
        missing += QString::fromUcs4(&c, 1);
      }
    }
  }
  EXPECT_GT(japanese, 20) << "the window's texts were not read";
  EXPECT_TRUE(missing.isEmpty()) << family.toStdString() << " lacks: " << missing.toStdString();
}

}  // namespace
