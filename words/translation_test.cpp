// Tests of the language choice and of text(): the rules on the locale variables, and the
// embedded Japanese catalogue read back entry by entry.
#include "words/translation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <optional>
#include <vector>

#include "tests/po_file.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;
using words::Language;
using words::LocaleSettings;

namespace {

struct LocaleCase {
  LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
  Language commandLine;
  Language window;
};

constexpr Language kEn = Language::English;
constexpr Language kJa = Language::Japanese;

TEST(LanguageChoice, FollowsGettextsPrecedence) {
  const LocaleCase cases[] = {
      // Nothing set is the C locale: the command line speaks English, the window Japanese.
      {{"", "", "", ""}, kEn, kJa},
      {{"", "", "", "C"}, kEn, kJa},
      {{"", "", "", "POSIX"}, kEn, kJa},
      {{"", "", "", "C.UTF-8"}, kEn, kJa},
      {{"", "C.utf8", "", "ja_JP.UTF-8"}, kEn, kJa},
      // A locale that names a language.
      {{"", "", "", "ja_JP.UTF-8"}, kJa, kJa},
      {{"", "", "", "ja"}, kJa, kJa},
      {{"", "", "", "ja_JP.eucJP"}, kJa, kJa},
      {{"", "", "", "en_US.UTF-8"}, kEn, kEn},
      {{"", "", "", "en_GB@euro"}, kEn, kEn},
      // No catalogue for French: the command line's English, the window's Japanese.
      {{"", "", "", "fr_FR.UTF-8"}, kEn, kJa},
      // LC_ALL beats LC_MESSAGES beats LANG.
      {{"", "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, kJa, kJa},
      {{"", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}, kEn, kEn},
      {{"", "", "ja_JP.UTF-8", "en_US.UTF-8"}, kJa, kJa},
      {{"", "", "en_US.UTF-8", "ja_JP.UTF-8"}, kEn, kEn},
      {{"", "C", "ja_JP.UTF-8", "ja_JP.UTF-8"}, kEn, kJa},
      // LANGUAGE is read only where the locale is not C, and its first shipped entry wins.
      {{"ja", "", "", "C"}, kEn, kJa},
      {{"ja", "", "", ""}, kEn, kJa},
      {{"ja", "", "", "en_US.UTF-8"}, kJa, kJa},
      {{"en", "", "", "ja_JP.UTF-8"}, kEn, kEn},
      {{"fr:de:ja_JP:en", "", "", "en_US.UTF-8"}, kJa, kJa},
      {{"fr:en_GB:ja", "", "", "ja_JP.UTF-8"}, kEn, kEn},
      {{"fr:de", "", "", "ja_JP.UTF-8"}, kJa, kJa},
      {{"fr", "", "", "de_DE.UTF-8"}, kEn, kJa},
      {{"::ja:", "", "", "de_DE.UTF-8"}, kJa, kJa},
      // Names are case-sensitive, as gettext's catalogue lookup is.
      {{"", "", "", "JA_JP.UTF-8"}, kEn, kJa},
      {{"", "", "", "japanese"}, kEn, kJa},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE("LANGUAGE=" + c.settings.language + " LC_ALL=" + c.settings.lcAll +
                 " LC_MESSAGES=" + c.settings.lcMessages + " LANG=" + c.settings.lang);
    EXPECT_EQ(words::commandLineLanguage(c.settings), c.commandLine);
    EXPECT_EQ(words::windowLanguage(c.settings), c.window);
  }
}

TEST(LanguageChoice, ReadsTheFourVariables) {
  const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<QByteArray>> kept;
  for (const char* name : names) {
    kept.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  }
  qputenv("LANGUAGE", "fr:ja");
  qputenv("LC_ALL", "de_DE.UTF-8");
  qputenv("LC_MESSAGES", "ja_JP.UTF-8");
  qunsetenv("LANG");
  const LocaleSettings settings = words::localeFromEnvironment();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) {
      qputenv(names[i], *kept[i]);
    } else {
      qunsetenv(names[i]);
    }
  }
  EXPECT_EQ(settings.language, "fr:ja");
  EXPECT_EQ(settings.lcAll, "de_DE.UTF-8");
  EXPECT_EQ(settings.lcMessages, "ja_JP.UTF-8");
  EXPECT_EQ(settings.lang, "");
}

// Puts the runner's Japanese back after a test that changed the language.
class BackToJapanese {
 public:
  ~BackToJapanese() { EXPECT_TRUE(words::useLanguage(Language::Japanese)); }
};

TEST(Translation, EveryEntryOfJaPoReadsBackFromTheEmbeddedCatalogue) {
  BackToJapanese restore;
  const QString po = QStringLiteral(TESSELON_SOURCE_DIR "/po/ja.po");
  const std::vector<PoEntry> entries = readPo(po, readFile(po));
  ASSERT_TRUE(words::useLanguage(Language::Japanese));
  int checked = 0;
  for (const PoEntry& e : entries) {
    if (e.msgid.isEmpty() || e.fuzzy || e.obsolete || e.msgstr.value(0).isEmpty()) continue;
    const QByteArray id = e.msgid.toUtf8();
    SCOPED_TRACE(id.toStdString());
    if (e.msgidPlural.isEmpty()) {
      EXPECT_EQ(words::text(id.constData()), e.msgstr[0]);
    } else {
      const QByteArray plural = e.msgidPlural.toUtf8();
      for (long long n : {0LL, 1LL, 2LL, 1000LL}) {
        EXPECT_EQ(words::text(id.constData(), plural.constData(), n), e.msgstr[0]) << n;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "ja.po holds no translation";

  // English is the message ids themselves, with English plurals.
  ASSERT_TRUE(words::useLanguage(Language::English));
  for (const PoEntry& e : entries) {
    if (e.msgid.isEmpty()) continue;
    const QByteArray id = e.msgid.toUtf8();
    EXPECT_EQ(words::text(id.constData()), e.msgid);
  }
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 1), u"%1 piece"_s);
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 0), u"%1 pieces"_s);
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", -1), u"%1 piece"_s);
  EXPECT_EQ(words::text("%1 piece", "%1 pieces", 2), u"%1 pieces"_s);
}

TEST(Translation, AnIdWithoutEntryIsItsOwnText) {
  BackToJapanese restore;
  ASSERT_TRUE(words::useLanguage(Language::Japanese));
  EXPECT_EQ(words::text("No such message in any catalogue."),
            u"No such message in any catalogue."_s);
  EXPECT_EQ(words::text("No such %1", "No such %1s", 3), u"No such %1s"_s);
  EXPECT_EQ(words::text("名前"), u"名前"_s) << "UTF-8 ids are read as UTF-8";
}

}  // namespace
