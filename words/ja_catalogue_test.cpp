// Tests of po/ja.po against the sources: every message the code outside the window's widgets
// uses has its Japanese, ja.po holds nothing the code no longer uses, every translation keeps
// its placeholders, and every entry reads back from the catalogue embedded into the programs.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include "tests/po_file.h"
#include "tests/temp_folder.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;
using words::Language;

namespace {

// The catalogue tests compare two lists of PoEntry: one that xgettext extracts afresh from the
// sources into a temporary folder, and one read from po/ja.po. They are matched by msgid in both
// directions, so a missing entry and a stale one each show up. Mismatches are gathered into a list
// and reported together, so one run names them all. The last test asks words::text instead, whose
// answers depend on the language chosen with words::useLanguage, so it has to put that language
// back.
const QString kSource = QStringLiteral(TESSELON_SOURCE_DIR);

// The product sources whose messages are gettext's (the window has Qt's tr(); its services in
// app/services/ have gettext's), as words/CMakeLists.txt hands them to xgettext for the
// tesselon_pot target.
QStringList messageSources() {
  QStringList files;
  for (const char* folder : {"cli", "words", "platform", "integrity", "plugins", "chain", "join",
                             "split", "recovery", "app/services"}) {
    QDirIterator it(kSource + u"/"_s + QString::fromLatin1(folder), {u"*.cpp"_s, u"*.h"_s},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // Tests are left out because their sample messages need no translation: the "%1 piece"
      // passed to words::text below would otherwise be demanded of ja.po.
      if (!path.endsWith(u"_test.cpp"_s)) files.append(QDir(kSource).relativeFilePath(path));
    }
  }
  // QDirIterator promises no order; sorting gives xgettext the same argument list on every file
  // system.
  files.sort();
  return files;
}

// The template xgettext writes from the sources, with the tesselon_pot target's keywords.
std::vector<PoEntry> extractedMessages(const TempFolder& temp) {
  const QString pot = temp.file(u"tesselon.pot"_s);
  QByteArray err;
  // The keyword is given twice so that both call shapes are extracted: text(id) as a plain
  // message, and text(singular, plural, n) as a plural entry.
  const int status =
      runProgram(u"xgettext"_s,
                 QStringList{u"--language=C++"_s, u"--qt"_s, u"--keyword=text:1"_s,
                             u"--keyword=text:1,2"_s, u"--from-code=UTF-8"_s, u"--output"_s, pot} +
                     messageSources(),
                 nullptr, &err, kSource);
  EXPECT_EQ(status, 0) << err.toStdString();
  return readPo(pot, readFile(pot));
}

std::vector<PoEntry> japanese() {
  const QString po = kSource + u"/po/ja.po"_s;
  return readPo(po, readFile(po));
}

// "msgid" or "msgid | msgid_plural": how an entry is named in a failure.
QString nameOf(const PoEntry& e) {
  return e.msgidPlural.isEmpty() ? e.msgid : e.msgid + u" | "_s + e.msgidPlural;
}

TEST(JapaneseCatalogue, TranslatesEveryMessageOfTheSources) {
  TempFolder temp;
  const std::vector<PoEntry> used = extractedMessages(temp);
  // The template's own header is one entry with an empty msgid, so a single entry still means that
  // no message was found.
  ASSERT_GT(used.size(), 1u) << "xgettext found no message";
  QHash<QString, const PoEntry*> translated;
  // The hash holds pointers into this vector, so it must stay alive and unchanged while they are
  // used.
  const std::vector<PoEntry> ja = japanese();
  for (const PoEntry& e : ja) {
    if (!e.obsolete) translated.insert(e.msgid, &e);
  }
  QStringList missing;
  for (const PoEntry& e : used) {
    if (e.msgid.isEmpty()) continue;
    const PoEntry* t = translated.value(e.msgid);
    // QString() equals any empty string, so this also catches a plural entry with just one of its
    // forms left blank.
    if (!t || t->fuzzy || t->msgstr.isEmpty() || t->msgstr.contains(QString()) ||
        t->msgidPlural != e.msgidPlural) {
      missing.append(nameOf(e));
    }
  }
  EXPECT_TRUE(missing.isEmpty()) << "po/ja.po has no Japanese (or a fuzzy or empty one, or "
                                    "another plural) for:\n  "
                                 << missing.join(u"\n  "_s).toStdString();

  // The reverse check: an ids set from the sources, against which each live entry of ja.po is
  // looked up.
  QSet<QString> ids;
  for (const PoEntry& e : used) ids.insert(e.msgid);
  QStringList stale;
  for (const PoEntry& e : ja) {
    if (!e.msgid.isEmpty() && !e.obsolete && !ids.contains(e.msgid)) {
      stale.append(u"po/ja.po:"_s + QString::number(e.line) + u": "_s + nameOf(e));
    }
  }
  EXPECT_TRUE(stale.isEmpty()) << "no source uses these entries any more (remove them, or run "
                                  "msgmerge on the tesselon_pot template):\n  "
                               << stale.join(u"\n  "_s).toStdString();
}

// The QString::arg placeholders of `text`: "%1", "%L2", ...
QStringList placeholders(const QString& text) {
  static const QRegularExpression placeholder(u"%L?[0-9]{1,2}"_s);
  QStringList found;
  for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) {
    found.append(m.captured());
  }
  // Sorted and without duplicates, the lists compare as sets: a translation may reorder or repeat
  // placeholders, so "%2: %1" matches "%1 (%2)".
  found.sort();
  found.removeDuplicates();
  return found;
}

TEST(JapaneseCatalogue, KeepsThePlaceholdersOfEveryMessage) {
  QStringList wrong;
  for (const PoEntry& e : japanese()) {
    if (e.msgid.isEmpty() || e.obsolete) continue;
    // A singular may leave out the number, so both ids count: "One file" with "%1 files" expects
    // "%1" in the translation.
    QStringList expected = placeholders(e.msgid) + placeholders(e.msgidPlural);
    expected.sort();
    expected.removeDuplicates();
    for (const QString& form : e.msgstr) {
      if (placeholders(form) != expected) {
        wrong.append(u"po/ja.po:"_s + QString::number(e.line) + u": "_s + nameOf(e) + u" -> "_s +
                     form + u" (has "_s + placeholders(form).join(u' ') + u", not "_s +
                     expected.join(u' ') + u")"_s);
      }
    }
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u"\n"_s).toStdString();
}

TEST(JapaneseCatalogue, HasOneFormAndUtf8) {
  const std::vector<PoEntry> ja = japanese();
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(ja.empty());
  ASSERT_TRUE(ja.front().msgid.isEmpty()) << "the header comes first";
  EXPECT_TRUE(ja.front().msgstr.value(0).contains(u"Plural-Forms: nplurals=1; plural=0;"_s));
  EXPECT_TRUE(ja.front().msgstr.value(0).contains(u"charset=UTF-8"_s));
  for (const PoEntry& e : ja) {
    if (!e.msgidPlural.isEmpty()) {
      EXPECT_EQ(e.msgstr.size(), 1) << nameOf(e).toStdString();
    }
  }
}

// Puts the runner's Japanese back after a test that changed the language.
class BackToJapanese {
 public:
  ~BackToJapanese() { EXPECT_TRUE(words::useLanguage(Language::Japanese)); }
};

TEST(Translation, EveryEntryOfJaPoReadsBackFromTheEmbeddedCatalogue) {
  // Declared before the first assertion, so its destructor restores Japanese even when a fatal
  // failure returns early.
  BackToJapanese restore;
  const QString po = QStringLiteral(TESSELON_SOURCE_DIR "/po/ja.po");
  const std::vector<PoEntry> entries = readPo(po, readFile(po));
  ASSERT_TRUE(words::useLanguage(Language::Japanese));
  int checked = 0;
  for (const PoEntry& e : entries) {
    // msgfmt leaves fuzzy entries out by default, and an untranslated one has no text to compare.
    if (e.msgid.isEmpty() || e.fuzzy || e.obsolete || e.msgstr.value(0).isEmpty()) continue;
    // The UTF-8 copy needs a name: constData() points into it during the calls below.
    const QByteArray id = e.msgid.toUtf8();
    SCOPED_TRACE(id.toStdString());
    if (e.msgidPlural.isEmpty()) {
      EXPECT_EQ(words::text(id.constData()), e.msgstr[0]);
    } else {
      const QByteArray plural = e.msgidPlural.toUtf8();
      // With Japanese's single form, each count must give the same text, zero and one included.
      for (long long n : {0LL, 1LL, 2LL, 1000LL}) {
        EXPECT_EQ(words::text(id.constData(), plural.constData(), n), e.msgstr[0]) << n;
      }
    }
    ++checked;
  }
  // Without this the test would pass when the loop skipped every entry.
  EXPECT_GT(checked, 0) << "ja.po holds no translation";

  // English is the message ids themselves, with English plurals.
  ASSERT_TRUE(words::useLanguage(Language::English));
  // Fuzzy, obsolete and untranslated entries take part here too, as English needs nothing from
  // ja.po.
  for (const PoEntry& e : entries) {
    if (e.msgid.isEmpty()) continue;
    const QByteArray id = e.msgid.toUtf8();
    EXPECT_EQ(words::text(id.constData()), e.msgid);
  }
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 1), u"%1 piece"_s);
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 0), u"%1 pieces"_s);
  // The sign is ignored when choosing the English form: -1 is singular like 1, while 0 takes the
  // plural.
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", -1), u"%1 piece"_s);
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 2), u"%1 pieces"_s);
}

}  // namespace
