#include "i18n/catalogue.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace velmora::i18n {
namespace {

const boost::json::object& requireObject(const boost::json::value& value, const std::string& where) {
  if (!value.is_object()) throw std::invalid_argument("catalogue: " + where + " is not an object");
  return value.get_object();
}

}  // namespace

bool isCatalogueLanguage(std::string_view code) {
  return std::find(kCatalogueLanguages.begin(), kCatalogueLanguages.end(), code) != kCatalogueLanguages.end();
}

std::string catalogueAssetPath(std::string_view language) {
  return "/i18n/" + std::string(language) + ".json";
}

Catalogue Catalogue::fromJson(std::string language, std::string_view json_text) {
  boost::system::error_code ec;
  boost::json::value root = boost::json::parse(json_text, ec);
  if (ec) throw std::invalid_argument("catalogue " + language + ": " + ec.message());

  Catalogue catalogue;
  catalogue.language_ = std::move(language);
  for (const auto& [group, sections] : requireObject(root, "the root")) {
    const std::string group_name(group);
    for (const auto& [section, keys] : requireObject(sections, group_name)) {
      const std::string section_path = group_name + "." + std::string(section);
      for (const auto& [key, text] : requireObject(keys, section_path)) {
        std::string full_key = section_path + "." + std::string(key);
        if (!text.is_string()) throw std::invalid_argument("catalogue: " + full_key + " is not a text");
        catalogue.texts_.emplace(std::move(full_key), std::string(text.get_string()));
      }
    }
  }
  return catalogue;
}

std::optional<std::string_view> Catalogue::find(std::string_view key) const {
  auto it = texts_.find(key);
  if (it == texts_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::vector<std::string> Catalogue::keys() const {
  std::vector<std::string> out;
  out.reserve(texts_.size());
  for (const auto& entry : texts_) out.push_back(entry.first);
  return out;
}

void MessageCatalogue::add(Catalogue catalogue) {
  std::string code = catalogue.language();
  languages_.insert_or_assign(std::move(code), std::move(catalogue));
}

const Catalogue* MessageCatalogue::language(std::string_view code) const {
  auto it = languages_.find(code);
  return it == languages_.end() ? nullptr : &it->second;
}

std::string MessageCatalogue::translate(std::string_view key) const {
  if (const Catalogue* current = language(current_)) {
    if (auto text = current->find(key)) return std::string(*text);
  }
  if (const Catalogue* english = language(kSourceLanguage)) {
    if (auto text = english->find(key)) return std::string(*text);
  }
  return std::string(key);
}

boost::json::object MessageCatalogue::exportFor(std::string_view code) const {
  boost::json::object out;
  const Catalogue* english = language(kSourceLanguage);
  const Catalogue* chosen = language(code);
  if (english != nullptr) {
    for (const auto& [key, text] : english->texts()) out[key] = text;
  }
  if (chosen != nullptr && chosen != english) {
    for (const auto& [key, text] : chosen->texts()) {
      if (english == nullptr || english->find(key)) out[key] = text;
    }
  }
  return out;
}

}  // namespace velmora::i18n
