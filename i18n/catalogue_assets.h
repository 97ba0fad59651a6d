// Loading the catalogue from the asset table compiled into the executable.
#pragma once

#include "assets/asset_table.h"
#include "i18n/catalogue.h"

namespace velmora::i18n {

// Every catalogue language found at "/i18n/<lang>.json". Throws std::runtime_error when English, the
// fallback of every lookup, is missing, and std::invalid_argument when a file is not a valid catalogue.
MessageCatalogue loadCatalogueFromAssets(const assets::AssetTable& table);

}  // namespace velmora::i18n
