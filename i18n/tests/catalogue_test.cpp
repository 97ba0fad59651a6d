/*
 * Tests Catalogue and MessageCatalogue on small inline JSON. It checks parsing into three-level
 * dotted keys and the rejection of every other shape. It also checks that translation falls back
 * from the current language to English and then to the key itself, that export fills gaps from
 * English, and the asset-path and language-name helpers. twoLanguages builds the shared data:
 * English plus a German catalogue that lacks one key.
 */
#include "i18n/catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmora::i18n {
namespace {

MessageCatalogue twoLanguages() {
  MessageCatalogue catalogue;
  catalogue.add(Catalogue::fromJson("en", R"({
    "calls": {"calls": {"clear_call_history": "Clear call history", "search": "Search"}},
    "components": {"date_formatter": {"yesterday": "Yesterday"}}
  })"));
  // German deliberately lacks calls.calls.search.
  catalogue.add(Catalogue::fromJson("de", R"({
    "calls": {"calls": {"clear_call_history": "Anrufverlauf löschen"}},
    "components": {"date_formatter": {"yesterday": "Gestern"}}
  })"));
  return catalogue;
}

// Each leaf string becomes "group.section.key", and keys() lists them in sorted order. "a.b" names
// a section rather than a text, so find gives nothing.
TEST(i18nCatalogue, ReadsNestedGroupsSectionsAndKeys) {
  const Catalogue en =
      Catalogue::fromJson("en", R"({"a": {"b": {"c": "one", "d": "two"}, "e": {"f": "three"}}})");
  EXPECT_EQ(en.language(), "en");
  EXPECT_EQ(en.size(), 3u);
  EXPECT_EQ(en.find("a.b.d"), "two");
  EXPECT_EQ(en.find("a.e.f"), "three");
  EXPECT_FALSE(en.find("a.b"));
  EXPECT_EQ(en.keys(), (std::vector<std::string>{"a.b.c", "a.b.d", "a.e.f"}));
}

// Each input breaks the rule that the document is objects of objects of objects with string
// leaves. The cases are: not JSON, a top-level array, a string at the first or second level, a
// number leaf, and an object where the text belongs.
TEST(i18nCatalogue, RejectsDataThatIsNotThreeLevelsOfText) {
  for (const char* text : {"not json", "[]", R"({"a": "x"})", R"({"a": {"b": "x"}})",
                           R"({"a": {"b": {"c": 1}}})", R"({"a": {"b": {"c": {"d": "too deep"}}}})"}) {
    EXPECT_THROW(Catalogue::fromJson("en", text), std::invalid_argument) << text;
  }
}

TEST(i18nCatalogue, TranslateFallsBackToEnglishThenToTheKey) {
  MessageCatalogue catalogue = twoLanguages();
  // With no setCurrentLanguage call yet, the current language is English.
  EXPECT_EQ(catalogue.currentLanguage(), "en");  // before the stored setting is first applied

  catalogue.setCurrentLanguage("de");
  EXPECT_EQ(catalogue.translate("calls.calls.clear_call_history"), "Anrufverlauf löschen");
  EXPECT_EQ(catalogue.translate("calls.calls.search"), "Search");  // German lacks it
  // A key missing from both German and English comes back unchanged as its own text.
  EXPECT_EQ(catalogue.translate("calls.calls.no_such_key"), "calls.calls.no_such_key");

  // Neither "auto" nor "it" is a catalogue language, so both read English.
  catalogue.setCurrentLanguage("auto");  // no catalogue language: English
  EXPECT_EQ(catalogue.translate("components.date_formatter.yesterday"), "Yesterday");
  catalogue.setCurrentLanguage("it");
  EXPECT_EQ(catalogue.translate("components.date_formatter.yesterday"), "Yesterday");
}

TEST(i18nCatalogue, ExportNestsTextsAndFillsGapsFromEnglish) {
  const MessageCatalogue catalogue = twoLanguages();
  // exportFor nests the dotted keys back into groups and sections. The German gap "search" is
  // filled with the English "Search".
  const boost::json::value de = catalogue.exportFor("de");
  EXPECT_EQ(de.at("calls").at("calls").at("clear_call_history"), "Anrufverlauf löschen");
  EXPECT_EQ(de.at("calls").at("calls").at("search"), "Search");
  EXPECT_EQ(de.at("components").at("date_formatter").at("yesterday"), "Gestern");
  const boost::json::value automatic = catalogue.exportFor("auto");
  EXPECT_EQ(automatic.at("components").at("date_formatter").at("yesterday"), "Yesterday");
}

TEST(i18nCatalogue, AssetPathsAndLanguages) {
  EXPECT_EQ(catalogueAssetPath("ru"), "/i18n/ru.json");
  EXPECT_TRUE(isCatalogueLanguage("pt"));
  EXPECT_FALSE(isCatalogueLanguage("auto"));
  // The check is exact, so a region-qualified code is not a catalogue language.
  EXPECT_FALSE(isCatalogueLanguage("de-DE"));
}

}  // namespace
}  // namespace velmora::i18n
