/*
 * Checks that a catalogue loaded from a packed asset table serves each packed language and refuses
 * a table without English. Table builds that table in memory: for each language it takes the asset
 * path, reads the catalogue text and compresses it. It then makes one entry per language that
 * points into the compressed bytes and records the plain size, and derives slots from those
 * entries. table() pairs entries and slots as the AssetTable that loadCatalogueFromAssets reads.
 */
#include "i18n/catalogue_assets.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/tests/source_catalogue.h"

namespace velmora::i18n {
namespace {

// An asset table assembled in memory the way the build packs it.
struct Table {
  explicit Table(const std::vector<std::string>& languages) {
    for (const std::string& language : languages) {
      paths.push_back(catalogueAssetPath(language));
      plain.push_back(test_support::readCatalogueText(language));
      packed.push_back(assets::compress(plain.back()));
    }
    // Entries are made in a second loop because they hold raw pointers into packed[i]. Taking a
    // pointer while packed is still growing could leave it dangling once the vector reallocates
    // and moves its strings.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      entries.push_back({paths[i], reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                         plain[i].size()});
    }
    slots = assets::buildSlots(entries);
  }
  assets::AssetTable table() const { return assets::AssetTable(entries, slots); }

  // entries point into packed, so none of these vectors may change after construction.
  std::vector<std::string> paths, plain, packed;
  std::vector<assets::AssetEntry> entries;
  std::vector<std::uint32_t> slots;
};

TEST(i18nCatalogueAssets, LoadsEveryLanguageInTheTable) {
  const Table packed({"en", "ru", "de"});
  MessageCatalogue catalogue = loadCatalogueFromAssets(packed.table());
  EXPECT_NE(catalogue.language("ru"), nullptr);
  EXPECT_EQ(catalogue.language("fr"), nullptr);
  catalogue.setCurrentLanguage("ru");
  EXPECT_EQ(catalogue.translate("splash.splash.loading"), "Загрузка...");
  // "fr" is not packed, so language("fr") is null and translate falls back to the English text.
  catalogue.setCurrentLanguage("fr");  // not packed: English
  EXPECT_EQ(catalogue.translate("splash.splash.loading"), "Loading...");
}

TEST(i18nCatalogueAssets, EnglishIsRequired) {
  const Table packed({"ru"});
  EXPECT_THROW(loadCatalogueFromAssets(packed.table()), std::runtime_error);
}

}  // namespace
}  // namespace velmora::i18n
