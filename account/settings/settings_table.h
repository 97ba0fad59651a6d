#pragma once

// The settings screen's table: every setting in screen order with its section, label and values, which of
// them a desktop build offers, and the store groups each maintenance action removes.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::account {

struct SettingChoice {
  std::string value;
  std::string label;  // catalogue key
};

struct SettingEntry {
  std::string section;  // catalogue key of the section heading this entry belongs to
  std::string key;      // stored key
  std::string label;    // catalogue key
  std::vector<SettingChoice> choices;  // empty: a boolean
  bool mobile_only = false;            // offered only on mobile platforms
  bool test_builds_only = false;       // not offered in production builds
  // Applied at once, without a restart (the theme, the desktop preferences).
  bool applies_at_once = false;
  // The value of a boolean nobody stored yet.
  bool default_on = false;
};

const std::vector<SettingEntry>& settingsTable();
const SettingEntry* settingNamed(std::string_view key);
// Whether a build offers the entry: the desktop is no mobile platform; debug mode only in test builds.
bool offered(const SettingEntry& entry, bool test_build);
// The value to store for a chosen one, or nothing when it is not one of the entry's values. A boolean takes
// true and false; "Use system language" is stored as "en".
std::optional<boost::json::value> storedValue(const SettingEntry& entry, const boost::json::value& chosen);

// The desktop preferences' stored keys.
inline constexpr const char* kSpellCheckingKey = "stored_settings_spellChecking";
inline constexpr const char* kKeepRunningKey = "stored_settings_keepRunningInBackground";
inline constexpr const char* kStartAtLoginKey = "stored_settings_startAtLogin";
inline constexpr const char* kStartHiddenKey = "stored_settings_startHidden";
bool isDesktopPreference(std::string_view key);

// "Clear application cache": the store groups removed (the account and its tokens stay).
const std::vector<std::string>& applicationCacheGroups();

}  // namespace velmora::account
