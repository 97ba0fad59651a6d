// Loads the shipped catalogue files from the source tree, for tests that want the real texts.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "i18n/catalogue.h"

namespace velmora::i18n::test_support {

inline std::string catalogueDir() { return std::string(VELMORA_SOURCE_DIR) + "/i18n/catalogue"; }

inline std::string readCatalogueText(std::string_view language) {
  const std::string path = catalogueDir() + "/" + std::string(language) + ".json";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline MessageCatalogue loadSourceCatalogue() {
  MessageCatalogue catalogue;
  for (std::string_view language : kCatalogueLanguages) {
    catalogue.add(Catalogue::fromJson(std::string(language), readCatalogueText(language)));
  }
  return catalogue;
}

}  // namespace velmora::i18n::test_support
