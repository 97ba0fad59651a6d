// How the interface language is chosen. The stored setting ("stored_settings_language") lives in the secure
// store, which this library does not touch: callers pass the stored value and the system's list in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/catalogue.h"

namespace velmora::i18n {

// The setting value meaning "follow the system"; it is no catalogue language, so texts then come from
// English.
inline constexpr std::string_view kAutoLanguage = "auto";

// First-start default: the first of en, ru, es, fr, de, pt that occurs exactly, as a whole entry, in the
// system's preferred-language list; "auto" when none does (a region-qualified "de-DE" is not "de").
std::string defaultLanguageSetting(std::span<const std::string> preferred_languages);

// Before every navigation: a stored value becomes the current language; nothing stored changes nothing.
void applyStoredLanguage(MessageCatalogue& catalogue, const std::optional<std::string>& stored_setting);

// A language chosen in the application settings: returns the value to store ("auto" is stored as "en") and
// makes it current. The caller stores it and restarts the client.
std::string changeLanguage(MessageCatalogue& catalogue, std::string_view chosen);

}  // namespace velmora::i18n
