#include "i18n/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::i18n {
namespace {

TEST(i18nLanguage, FirstStartPicksTheFirstExactWholeEntry) {
  struct Case {
    std::vector<std::string> preferred;
    std::string expected;
  };
  const Case cases[] = {
      {{"de-DE", "fr-FR"}, "auto"},  // region-qualified entries never equal a bare code
      {{"ru", "en"}, "en"},          // English comes first in the order, whatever the system's order
      {{"pt", "de"}, "de"},          // German is tried before Portuguese
      {{"fr", "es"}, "es"},
      {{"pt-BR", "pt"}, "pt"},
      {{"EN", "Ru"}, "auto"},  // exact, case included
      {{}, "auto"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defaultLanguageSetting(c.preferred), c.expected) << testing::PrintToString(c.preferred);
  }
}

TEST(i18nLanguage, StoredSettingBecomesCurrentAndAutoReadsEnglish) {
  MessageCatalogue catalogue;
  catalogue.add(Catalogue::fromJson("en", R"({"splash": {"splash": {"loading": "Loading..."}}})"));
  catalogue.add(Catalogue::fromJson("ru", R"({"splash": {"splash": {"loading": "Загрузка..."}}})"));

  applyStoredLanguage(catalogue, std::nullopt);
  EXPECT_EQ(catalogue.currentLanguage(), "en");

  applyStoredLanguage(catalogue, std::string("ru"));
  EXPECT_EQ(catalogue.translate("splash.splash.loading"), "Загрузка...");

  // The first-start "auto" ends up current and every text comes from English.
  applyStoredLanguage(catalogue, defaultLanguageSetting(std::vector<std::string>{"de-DE", "fr-FR"}));
  EXPECT_EQ(catalogue.currentLanguage(), "auto");
  EXPECT_EQ(catalogue.translate("splash.splash.loading"), "Loading...");
}

TEST(i18nLanguage, SettingsChangeStoresAutoAsEnglish) {
  MessageCatalogue catalogue;
  EXPECT_EQ(changeLanguage(catalogue, "auto"), "en");
  EXPECT_EQ(catalogue.currentLanguage(), "en");
  EXPECT_EQ(changeLanguage(catalogue, "fr"), "fr");
  EXPECT_EQ(catalogue.currentLanguage(), "fr");
}

}  // namespace
}  // namespace velmora::i18n
