/*
 * Turns per-language JSON catalogues into flat key-to-text maps and answers lookups from them.
 * Catalogue::fromJson walks the three nesting levels and joins the names with dots.
 * MessageCatalogue keeps one Catalogue per language code and translates from the current language,
 * then English, then the key itself. exportFor rebuilds the nested shape from the English keys,
 * taking each text from the chosen language where it has one.
 */
#include "i18n/catalogue.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>
#include <system_error>

namespace velmora::i18n {
namespace {

// Used at every nesting level, so a catalogue of the wrong shape fails with the path of the node
// that broke it.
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
  // An empty group or section adds nothing; a value nested deeper than three levels is an object,
  // not a string, and fails the text check.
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

// The transparent comparator finds a string_view without building a string; the returned view
// points into texts_ and lives only as long as this Catalogue.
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
  // The code is copied before the catalogue is moved into the map in the same call; a second
  // catalogue with the same code replaces the first.
  std::string code = catalogue.language();
  languages_.insert_or_assign(std::move(code), std::move(catalogue));
}

const Catalogue* MessageCatalogue::language(std::string_view code) const {
  auto it = languages_.find(code);
  return it == languages_.end() ? nullptr : &it->second;
}

std::string MessageCatalogue::translate(std::string_view key) const {
  // A missing current language, or a key it lacks, falls through to English; a key absent there
  // too comes back unchanged, so "a.b.c" yields "a.b.c".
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
  if (english == nullptr) return out;
  const Catalogue* chosen = language(code);
  // Only English keys are exported, so a key found only in another language is dropped. Every key
  // from fromJson has exactly two dots: "components.date_formatter.yesterday" becomes group
  // "components", section "date_formatter", key "yesterday".
  for (const auto& [key, english_text] : english->texts()) {
    std::optional<std::string_view> text = chosen != nullptr ? chosen->find(key) : std::nullopt;
    const auto first = key.find('.');
    const auto second = key.find('.', first + 1);
    boost::json::value& group = out[key.substr(0, first)];
    if (!group.is_object()) group = boost::json::object{};
    boost::json::value& section = group.get_object()[key.substr(first + 1, second - first - 1)];
    if (!section.is_object()) section = boost::json::object{};
    section.get_object()[key.substr(second + 1)] = text.value_or(english_text);
  }
  return out;
}

}  // namespace velmora::i18n
