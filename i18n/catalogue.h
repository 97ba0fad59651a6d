// The message catalogue: every text the client shows, in six languages, looked up by three-level keys.
#pragma once

#include <array>
#include <boost/json/object.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::i18n {

// The languages the catalogue ships. English is the source language and the fallback of every lookup.
inline constexpr std::array<std::string_view, 6> kCatalogueLanguages = {"en", "ru", "es", "fr", "pt", "de"};
inline constexpr std::string_view kSourceLanguage = "en";

bool isCatalogueLanguage(std::string_view code);

// Where the compiled-in asset table keeps the catalogue of one language ("/i18n/<lang>.json").
std::string catalogueAssetPath(std::string_view language);

// One language's texts. The data is nested JSON objects group -> section -> key -> text; it is held flat,
// keyed by "group.section.key".
class Catalogue {
 public:
  // Throws std::invalid_argument when the text is not JSON of exactly that shape.
  static Catalogue fromJson(std::string language, std::string_view json_text);

  const std::string& language() const { return language_; }
  std::optional<std::string_view> find(std::string_view key) const;
  std::size_t size() const { return texts_.size(); }
  // Every key in sorted order; used by the checker and by the bridge.
  std::vector<std::string> keys() const;
  const std::map<std::string, std::string, std::less<>>& texts() const { return texts_; }

 private:
  std::string language_;
  std::map<std::string, std::string, std::less<>> texts_;
};

// All loaded languages plus the current one. The current language is "en" until the stored setting is first
// applied; a code that is not a catalogue language ("auto", anything unknown) reads English.
class MessageCatalogue {
 public:
  void add(Catalogue catalogue);
  const Catalogue* language(std::string_view code) const;

  const std::string& currentLanguage() const { return current_; }
  void setCurrentLanguage(std::string code) { current_ = std::move(code); }

  // The text in the current language, else the English text, else the key itself.
  std::string translate(std::string_view key) const;

  // Every English key with its text in `code` (English where that language lacks it), nested as
  // group -> section -> key -> text: the form the web UI's t() walks.
  boost::json::object exportFor(std::string_view code) const;

 private:
  std::map<std::string, Catalogue, std::less<>> languages_;
  std::string current_{kSourceLanguage};
};

}  // namespace velmora::i18n
