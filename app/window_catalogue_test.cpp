// Tests of the window's English catalogue (app/translations/tesselon_en.ts): every text that the
// window's sources hand to tr() or translate(), extracted afresh by lupdate, has a finished
// English translation there, with the same placeholders as its Japanese text.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

struct Entry {
  QString translation;
  QString type;  // "unfinished", "vanished", "obsolete", or empty for a finished one
};

// context + '\x1f' + source text -> its entry.
using Catalogue = std::map<QString, Entry>;

Catalogue readCatalogue(const QString& path, QString* sourceLanguage, QString* language) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  Catalogue entries;
  QString context, source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"TS") {
      *sourceLanguage = xml.attributes().value(u"sourcelanguage"_s).toString();
      *language = xml.attributes().value(u"language"_s).toString();
    } else if (xml.name() == u"name") {
      context = xml.readElementText();
    } else if (xml.name() == u"source") {
      source = xml.readElementText();
    } else if (xml.name() == u"translation") {
      Entry e;
      e.type = xml.attributes().value(u"type"_s).toString();
      e.translation = xml.readElementText();
      entries[context + u'\x1f' + source] = e;
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return entries;
}

// The placeholders %1, %2, ... of a text, in order of their numbers.
std::multiset<QString> placeholdersOf(const QString& text) {
  std::multiset<QString> found;
  static const QRegularExpression placeholder(u"%[1-9][0-9]?"_s);
  for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) found.insert(m.captured());
  return found;
}

TEST(WindowCatalogue, EveryTextOfTheWindowHasAFinishedEnglishTranslation) {
  TempFolder scratch;
  const QString fresh = scratch.file(u"fresh.ts"_s);
  QStringList arguments = QString::fromUtf8(TESSELON_LUPDATE_OPTIONS).split(u'|');
  arguments << u"-I"_s << QString::fromUtf8(TESSELON_SOURCE_DIR);
  arguments << QString::fromUtf8(TESSELON_TEXT_SOURCES).split(u'|') << u"-ts"_s << fresh;
  QProcess lupdate;
  lupdate.start(QString::fromUtf8(TESSELON_LUPDATE), arguments);
  ASSERT_TRUE(lupdate.waitForFinished(120000));
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
  const QByteArray complaints = lupdate.readAllStandardError();
  EXPECT_FALSE(complaints.contains("Qualifying with unknown")) << complaints.toStdString();

  QString freshSource, freshLanguage, sourceLanguage, language;
  const Catalogue texts = readCatalogue(fresh, &freshSource, &freshLanguage);
  const Catalogue shipped =
      readCatalogue(QString::fromUtf8(TESSELON_TS_FILE), &sourceLanguage, &language);
  EXPECT_EQ(sourceLanguage, u"ja_JP"_s);
  EXPECT_EQ(language, u"en_US"_s);
  // The sources hold the texts of every control, box and message: more than a handful.
  EXPECT_GT(texts.size(), 40u);

  for (const auto& [key, unused] : texts) {
    const QString shown = key.section(u'\x1f', 0, 0) + u": "_s + key.section(u'\x1f', 1);
    SCOPED_TRACE(shown.toStdString());
    auto found = shipped.find(key);
    ASSERT_NE(found, shipped.end()) << "not in the catalogue: run the tesselon_lupdate target";
    EXPECT_EQ(found->second.type, QString());
    EXPECT_FALSE(found->second.translation.isEmpty());
    EXPECT_EQ(placeholdersOf(found->second.translation), placeholdersOf(key.section(u'\x1f', 1)));
  }
  // Nor does the catalogue keep texts that the sources no longer have.
  for (const auto& [key, entry] : shipped) {
    EXPECT_TRUE(texts.contains(key)) << "left over: " << key.toStdString();
    EXPECT_NE(entry.type, u"unfinished"_s) << key.toStdString();
  }
}

}  // namespace
