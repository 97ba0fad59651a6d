#include "i18n/language.h"

#include <algorithm>
#include <array>

namespace velmora::i18n {
namespace {

// The order of preference when several catalogue languages appear in the system list. It differs from the
// catalogue's own order on purpose: German is tried before Portuguese.
constexpr std::array<std::string_view, 6> kFirstStartOrder = {"en", "ru", "es", "fr", "de", "pt"};

}  // namespace

std::string defaultLanguageSetting(std::span<const std::string> preferred_languages) {
  for (std::string_view code : kFirstStartOrder) {
    if (std::find(preferred_languages.begin(), preferred_languages.end(), code) !=
        preferred_languages.end()) {
      return std::string(code);
    }
  }
  return std::string(kAutoLanguage);
}

void applyStoredLanguage(MessageCatalogue& catalogue, const std::optional<std::string>& stored_setting) {
  if (stored_setting && !stored_setting->empty()) catalogue.setCurrentLanguage(*stored_setting);
}

std::string changeLanguage(MessageCatalogue& catalogue, std::string_view chosen) {
  std::string stored = chosen == kAutoLanguage ? std::string(kSourceLanguage) : std::string(chosen);
  catalogue.setCurrentLanguage(stored);
  return stored;
}

}  // namespace velmora::i18n
