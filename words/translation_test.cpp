// Tests of the language choice and of text(): the rules on the locale variables, and the texts of
// ids with no entry. (ja.po read back entry by entry: ja_catalogue_test.cpp.)
#include "words/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/language_kept.h"

using namespace tesselon;
using words::Language;
using words::LocaleSettings;

namespace {

struct LocaleCase {
  LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the interface's
  Language commandLine;
  Language window;
};

constexpr Language kEn = Language::English;
constexpr Language kJa = Language::Japanese;

TEST(LanguageChoice, FollowsGettextsPrecedence) {
  const LocaleCase cases[] = {
      // Nothing set is the C locale: the command line speaks English, the window Japanese.
      {{"", "", "", "", ""}, kEn, kJa},
      {{"", "", "", "C", ""}, kEn, kJa},
      {{"", "", "", "POSIX", ""}, kEn, kJa},
      {{"", "", "", "C.UTF-8", ""}, kEn, kJa},
      {{"", "C.utf8", "", "ja_JP.UTF-8", ""}, kEn, kJa},
      // A locale that names a language.
      {{"", "", "", "ja_JP.UTF-8", ""}, kJa, kJa},
      {{"", "", "", "ja", ""}, kJa, kJa},
      {{"", "", "", "ja_JP.eucJP", ""}, kJa, kJa},
      {{"", "", "", "en_US.UTF-8", ""}, kEn, kEn},
      {{"", "", "", "en_GB@euro", ""}, kEn, kEn},
      // No catalogue for French: the command line's English, the window's Japanese.
      {{"", "", "", "fr_FR.UTF-8", ""}, kEn, kJa},
      // LC_ALL beats LC_MESSAGES beats LANG.
      {{"", "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", ""}, kJa, kJa},
      {{"", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", ""}, kEn, kEn},
      {{"", "", "ja_JP.UTF-8", "en_US.UTF-8", ""}, kJa, kJa},
      {{"", "", "en_US.UTF-8", "ja_JP.UTF-8", ""}, kEn, kEn},
      {{"", "C", "ja_JP.UTF-8", "ja_JP.UTF-8", ""}, kEn, kJa},
      // LANGUAGE is read only where the locale is not C, and its first shipped entry wins.
      {{"ja", "", "", "C", ""}, kEn, kJa},
      {{"ja", "", "", "", ""}, kEn, kJa},
      {{"ja", "", "", "en_US.UTF-8", ""}, kJa, kJa},
      {{"en", "", "", "ja_JP.UTF-8", ""}, kEn, kEn},
      {{"fr:de:ja_JP:en", "", "", "en_US.UTF-8", ""}, kJa, kJa},
      {{"fr:en_GB:ja", "", "", "ja_JP.UTF-8", ""}, kEn, kEn},
      {{"fr:de", "", "", "ja_JP.UTF-8", ""}, kJa, kJa},
      {{"fr", "", "", "de_DE.UTF-8", ""}, kEn, kJa},
      {{"::ja:", "", "", "de_DE.UTF-8", ""}, kJa, kJa},
      // Names are case-sensitive, as gettext's catalogue lookup is.
      {{"", "", "", "JA_JP.UTF-8", ""}, kEn, kJa},
      {{"", "", "", "japanese", ""}, kEn, kJa},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE("LANGUAGE=" + c.settings.language + " LC_ALL=" + c.settings.lcAll +
                 " LC_MESSAGES=" + c.settings.lcMessages + " LANG=" + c.settings.lang);
    EXPECT_EQ(words::commandLineLanguage(c.settings), c.commandLine);
    EXPECT_EQ(words::windowLanguage(c.settings), c.window);
  }
}

TEST(LanguageChoice, TheUserInterfaceLanguageSpeaksWhereNoLocaleIsSet) {
  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG and the Windows interface's locale.
  const LocaleCase cases[] = {
      {{"", "", "", "", "ja"}, kJa, kJa},
      {{"", "", "", "", "en"}, kEn, kEn},
      {{"", "", "", "", ""}, kEn, kJa},
      // Any locale variable set decides, as on Linux.
      {{"", "", "", "C", "ja"}, kEn, kJa},
      {{"", "", "", "en_US.UTF-8", "ja"}, kEn, kEn},
      {{"", "", "ja_JP.UTF-8", "", "en"}, kJa, kJa},
      {{"", "C", "", "", "ja"}, kEn, kJa},
      // LANGUAGE's preferences go before the interface's language, as before a locale's.
      {{"en", "", "", "", "ja"}, kEn, kEn},
      {{"fr:ja", "", "", "", "en"}, kJa, kJa},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE("LANGUAGE=" + c.settings.language + " LC_ALL=" + c.settings.lcAll +
                 " LC_MESSAGES=" + c.settings.lcMessages + " LANG=" + c.settings.lang +
                 " interface=" + c.settings.userInterface);
    EXPECT_EQ(words::commandLineLanguage(c.settings), c.commandLine);
    EXPECT_EQ(words::windowLanguage(c.settings), c.window);
  }
}

TEST(LanguageChoice, WindowsLanguageIdsNameTheirLanguage) {
  const struct {
    unsigned short id;
    const char* locale;
  } cases[] = {
      {0x0411, "ja"},  // Japanese (Japan)
      {0x0011, "ja"},  // Japanese, no region
      {0x0409, "en"},  // English (United States)
      {0x0809, "en"},  // English (United Kingdom)
      {0x040C, ""},    // French (France): no catalogue
      {0x0804, ""},    // Chinese (PRC)
      {0x0000, ""},    // none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words::localeOfLanguageId(c.id), c.locale) << std::hex << c.id;
  }
}

// Sets (or, for null, removes) an environment variable of this process.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");  // an empty value removes it
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

TEST(LanguageChoice, ReadsTheFourVariables) {
  const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> kept;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    kept.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  setVariable("LANGUAGE", "fr:ja");
  setVariable("LC_ALL", "de_DE.UTF-8");
  setVariable("LC_MESSAGES", "ja_JP.UTF-8");
  setVariable("LANG", nullptr);
  const LocaleSettings settings = words::localeFromEnvironment();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    setVariable(names[i], kept[i] ? kept[i]->c_str() : nullptr);
  }
  EXPECT_EQ(settings.language, "fr:ja");
  EXPECT_EQ(settings.lcAll, "de_DE.UTF-8");
  EXPECT_EQ(settings.lcMessages, "ja_JP.UTF-8");
  EXPECT_EQ(settings.lang, "");
  // A locale variable is set: the interface's language is not asked for.
  EXPECT_EQ(settings.userInterface, "");
}

TEST(Translation, AnIdWithoutEntryIsItsOwnText) {
  LanguageKept kept;
  ASSERT_TRUE(words::useLanguage(Language::Japanese));
  EXPECT_EQ(words::text("No such message in any catalogue."), "No such message in any catalogue.");
  EXPECT_EQ(words::text("No such %1", "No such %1s", 3), "No such %1s");
  EXPECT_EQ(words::text("名前"), "名前") << "UTF-8 ids are read as UTF-8";
}

}  // namespace
