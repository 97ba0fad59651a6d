/*
 * Builds the message catalogue from the embedded asset table, one JSON file per shipped language;
 * only English is required, and a missing language is skipped so that its lookups read English.
 */
#include "i18n/catalogue_assets.h"

#include <stdexcept>
#include <string>

namespace velmora::i18n {

MessageCatalogue loadCatalogueFromAssets(const assets::AssetTable& table) {
  MessageCatalogue catalogue;
  for (std::string_view language : kCatalogueLanguages) {
    const assets::AssetEntry* entry = table.find(catalogueAssetPath(language));
    if (entry == nullptr) {
      if (language == kSourceLanguage)
        throw std::runtime_error("the English catalogue is not in the asset table");
      continue;  // a missing translation reads English
    }
    catalogue.add(Catalogue::fromJson(std::string(language), assets::decompress(*entry)));
  }
  return catalogue;
}

}  // namespace velmora::i18n
